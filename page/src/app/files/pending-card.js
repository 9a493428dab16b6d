// Someone else's big file that is not on this device yet: fetched straight from the sender's
// device, with its progress while that runs.
import { h, icEl } from '../../core/dom.js';
import { fmtSize } from '../../core/format.js';
import { callHook } from '../../core/hooks.js';
import { KIND_ICON, kindLabel } from '../../files/types.js';

const FOLDER_FROM = 50 * 1024 * 1024;
const VERY_LARGE = 1073741824;

const canDisk = () => !!callHook('canDisk');

function button(label, cls, onPick) {
  return h(
    'button',
    {
      type: 'button',
      class: 'att-btn ' + cls,
      onclick: (e) => {
        e.stopPropagation();
        onPick();
      },
    },
    h('span', { text: label }),
  );
}

function gettingPart(m) {
  const att = m.att;
  const line = h('span', { class: 'file-sub', text: 'Connecting to sender…' });
  const bar = h('progress', { class: 'att-bar', max: '1', value: '0' });
  att.ui = { line, bar };
  return [line, bar, h('div', { class: 'att-row' }, button('Cancel', 'ghost', () => callHook('fxCancelGet', m)))];
}

function readyPart(room, m) {
  const att = m.att;
  const sub = kindLabel(att) + ' · ' + fmtSize(att.size) + (att.saved ? ' · saved to your device ✓' : '');
  const disk = canDisk();
  att.ui = null;
  return [
    h('span', { class: 'file-sub', text: sub }),
    h(
      'div',
      { class: 'att-row' },
      button(att.saved ? 'Download again' : 'Download', 'primary', () => callHook('fxGet', room, m, false)),
      disk && att.size > FOLDER_FROM ? button('Save straight to a folder…', '', () => callHook('fxGet', room, m, true)) : null,
    ),
    att.err
      ? h('div', { class: 'att-err', role: 'status', text: att.err })
      : !disk && att.size > VERY_LARGE
        ? h('div', { class: 'att-note', text: 'Very large file: the phone needs free memory and storage to receive it.' })
        : null,
  ];
}

export function pendingCard(room, m) {
  const att = m.att;
  const card = h(
    'div',
    { class: 'att att-pending' },
    h(
      'div',
      { class: 'file-card' },
      h('span', { class: 'file-ic' }, icEl(KIND_ICON[att.kind] || 'file', 20)),
      h('span', { class: 'file-lines' }, h('span', { class: 'file-name', text: att.name }), ...(att.state === 'getting' ? gettingPart(m) : readyPart(room, m))),
    ),
  );
  // a card drawn again mid-transfer shows the progress at once, not at the next paint
  if (att.state === 'getting') queueMicrotask(() => callHook('fxProg', room, m));
  return card;
}

// Stars are local only: a flag saved with the history, never sent. "Starred messages" lists a
// chat's starred messages newest first; a tap opens the chat and jumps to the message.
import { h } from '../../core/dom.js';
import { clip, dayLabel, fmtTime } from '../../core/format.js';
import { btn, closeModal, openModal, toast } from '../../core/ui.js';
import { callHook } from '../../core/hooks.js';
import { tell } from '../../relay/ui-callbacks.js';
import { bodyOf, NO_STARS, starredHead, starredOf } from './rules.js';

const JUMP_AFTER_MS = 120;
const BODY_MAX = 300;

/** Stars (on) or unstars every message of the list; saved once, each row redrawn. */
export function setStars(room, list, on) {
  for (const m of list) {
    if (room.byId.get(m.mid) !== m || !!m.star === on) continue;
    m.star = on;
    tell('msgChanged', room, m);
  }
  room.save();
  toast(on ? 'Starred' : 'Unstarred');
}

// The star in its own colour; the line reads the same.
const headEl = (text) => h('span', { class: 'st-head' }, h('span', { class: 'st-star', text: text.slice(0, 1) }), text.slice(1));

function starredRow(room, m) {
  return h(
    'button',
    {
      type: 'button',
      class: 'st-row',
      onclick: () => {
        closeModal();
        callHook('openChat', room);
        setTimeout(() => callHook('jumpTo', m.mid), JUMP_AFTER_MS);
      },
    },
    headEl(starredHead(m, dayLabel(m.ts) + ' ' + fmtTime(m.ts))),
    h('span', { class: 'st-body', dir: 'auto', text: clip(bodyOf(m), BODY_MAX) }),
  );
}

export function starredModal(room) {
  if (!room) return;
  const list = starredOf(room.msgs);
  const body = list.length
    ? h('div', { class: 'st-list' }, list.map((m) => starredRow(room, m)))
    : h('div', { class: 'st-empty' }, h('span', { class: 'st-empty-star', text: '★' }), h('p', { text: NO_STARS }));
  openModal('Starred messages', body, [btn('Close', closeModal, 'ghost')]);
}

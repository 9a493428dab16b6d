// The building blocks of the appearance screen: titled sections, groups of choices (real
// radio buttons, so the keyboard and screen readers treat each group as one choice) and the
// small chat that previews the look.
import { h, icEl } from '../core/dom.js';
import { fmtTime } from '../core/format.js';

let groupSeq = 0;

export const section = (title, ...children) =>
  h('section', { class: 'ap-sec' }, h('h3', { class: 'ap-sec-title', text: title }), ...children);

/**
 * A group of choices. Each option: { value, name, face (element drawn above or beside the
 * name, optional), title (optional) }. `onPick(value)` runs when the user picks one.
 */
export function choices({ label, cls, options, value, onPick }) {
  const name = 'ap-' + ++groupSeq;
  const items = options.map((o) => {
    const input = h('input', { type: 'radio', class: 'ap-radio', name, value: o.value, 'aria-label': o.title || o.name || null });
    input.checked = o.value === value;
    input.addEventListener('change', () => input.checked && onPick(o.value));
    return h(
      'label',
      { class: 'ap-opt', title: o.title || null, 'data-value': o.value },
      input,
      o.face || null,
      o.name ? h('span', { class: 'ap-name', text: o.name }) : null,
    );
  });
  return h('div', { class: 'ap-choices ' + cls, role: 'radiogroup', 'aria-label': label }, items);
}

function bubble(out, text, time) {
  const meta = [h('time', { text: time })];
  if (out) meta.push(h('span', { class: 'm-tick seen', text: '✓✓' }));
  return h(
    'div',
    { class: 'msg-row run-start ' + (out ? 'out' : 'in') },
    h(
      'div',
      { class: 'msg-col' },
      h(
        'div',
        { class: 'bubble has-text' },
        h('div', { class: 'm-text', text }, h('span', { class: 'm-pad', 'aria-hidden': 'true', text: time + (out ? ' ✓✓' : '') })),
        h('div', { class: 'm-meta' }, meta),
      ),
    ),
  );
}

/** A small chat drawn with the timeline's own classes, so it follows every choice at once. */
export function preview() {
  const at = (hh, mm) => fmtTime(new Date(2025, 0, 6, hh, mm).getTime());
  return h(
    'div',
    { class: 'ap-preview-wrap' },
    h(
      'div',
      { class: 'ap-preview', 'aria-hidden': 'true' },
      h('div', { class: 'ap-prev-day' }, h('span', { text: 'Today' })),
      bubble(false, 'Good morning! Coffee at the harbour? ☕', at(9, 41)),
      bubble(true, 'Yes, see you at 10 👋', at(9, 42)),
    ),
  );
}

/** The face of a wallpaper tile: the wallpaper itself, drawn by the sheet. */
export const wallFace = (id) => h('span', { class: 'ap-wall-face', 'data-wall-face': id }, id === 'none' ? icEl('x', 18) : null);

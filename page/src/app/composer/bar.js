// What the composer is doing besides plain writing: answering a message (`replying`) or
// changing an own one (`editing`), never both, and the bar above the field that says so.
import { h, icEl } from '../../core/dom.js';
import { clip } from '../../core/format.js';
import { me } from '../../core/state.js';
import { bodyText } from '../timeline/preview.js';

export const state = { replying: null, editing: null };

const BAR_TEXT_MAX = 80;
const REPLY_TEXT_MAX = 120;

let bar = null;
let onCancelled = () => {};

/** The bar element; `cancelled(wasEditing)` runs after the bar was cancelled. */
export function replyBar(cancelled) {
  if (cancelled) onCancelled = cancelled;
  if (!bar) {
    bar = h(
      'div',
      { class: 'cmp-bar', hidden: true },
      h('span', { class: 'cmp-bar-ic' }),
      h('div', { class: 'cmp-bar-lines' }, h('div', { class: 'cmp-bar-head' }), h('div', { class: 'cmp-bar-text' })),
      h('button', { type: 'button', class: 'icon-btn cmp-bar-x', title: 'Cancel', 'aria-label': 'Cancel', onclick: () => cancelBar() }, icEl('x', 18)),
    );
  }
  return bar;
}

function showBar(icon, head, text) {
  const b = replyBar();
  b.querySelector('.cmp-bar-ic').replaceChildren(icEl(icon, 20));
  b.querySelector('.cmp-bar-head').textContent = head;
  b.querySelector('.cmp-bar-text').textContent = text;
  b.hidden = false;
}

export function showReply(m) {
  state.editing = null;
  state.replying = m;
  showBar('reply', 'Reply to ' + (m.mine ? 'yourself' : m.name || 'Guest'), clip(bodyText(m), BAR_TEXT_MAX));
}

export function showEdit(m) {
  state.replying = null;
  state.editing = m;
  showBar('edit', 'Edit message', clip(m.text, BAR_TEXT_MAX));
}

/** Ends a reply or an edit; ending an edit also empties the field (through the callback). */
export function cancelBar() {
  const wasEditing = !!state.editing;
  state.replying = null;
  state.editing = null;
  if (bar) bar.hidden = true;
  onCancelled(wasEditing);
}

/** The reply record of the message being answered, or null. */
export function replyRecord() {
  const m = state.replying;
  if (!m) return null;
  return { mid: m.mid, name: m.mine && me ? me.name : m.name || 'Guest', text: clip(bodyText(m), REPLY_TEXT_MAX) };
}

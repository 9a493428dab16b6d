// Where the timeline and the composer live: #timeline and #composer inside the chat pane.
// The chat view may build them itself; whoever comes first makes them, in that order, and
// everything here looks them up when used rather than holding on to them.
import { $, h } from '../../core/dom.js';

/** Makes #timeline and #composer inside #chat when they are missing; gives #chat or null. */
export function ensurePane() {
  const chat = $('#chat');
  if (!chat) return null;
  let tl = $('#timeline', chat);
  if (!tl) {
    tl = h('div', { id: 'timeline', class: 'timeline' });
    const comp = $('#composer', chat);
    if (comp) comp.before(tl);
    else chat.append(tl);
  }
  tl.classList.add('timeline');
  if (!tl.hasAttribute('role')) tl.setAttribute('role', 'log');
  if (!tl.hasAttribute('aria-label')) tl.setAttribute('aria-label', 'Messages');
  if (!tl.hasAttribute('tabindex')) tl.setAttribute('tabindex', '-1');
  let comp = $('#composer', chat);
  if (!comp) {
    comp = h('div', { id: 'composer', class: 'composer' });
    tl.after(comp);
  }
  comp.classList.add('composer');
  return chat;
}

let tlEl = null;

/** The timeline element; looked up again only when the one held has left the page. */
export function timelineEl() {
  if (tlEl && tlEl.isConnected && tlEl.id === 'timeline') return tlEl;
  ensurePane();
  tlEl = $('#timeline');
  return tlEl;
}

export function composerEl() {
  ensurePane();
  return $('#composer');
}

/** The pinned-message bar, right above the timeline. */
export function pinBarEl() {
  const tl = timelineEl();
  if (!tl) return null;
  let bar = $('#pinBar');
  if (!bar) {
    bar = h('div', { id: 'pinBar', class: 'pin-bar', hidden: true });
    tl.before(bar);
  }
  return bar;
}

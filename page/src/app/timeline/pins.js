// Pinned messages: up to three ids in the chat record's `pinMsgs`, newest last, and the bar
// above the timeline that shows the newest. The bar is rebuilt only when what it shows changes.
import { h, icEl } from '../../core/dom.js';
import { toast } from '../../core/ui.js';
import { clip } from '../../core/format.js';
import { active, me } from '../../core/state.js';
import { callHook } from '../../core/hooks.js';
import { use } from '../../relay/room-deps.js';
import { bodyText } from './preview.js';
import { pinBarEl } from './dom.js';
import './icons.js';

export const PINS_MAX = 3;
const LINE_MAX = 120;

export const pinList = (chat) => (Array.isArray(chat.pinMsgs) ? chat.pinMsgs.filter((id) => typeof id === 'string') : []);

/** Applies a pin or unpin here: saved with the chats, the bar redrawn when the chat is open. */
export function setPinLocal(room, mid, on) {
  if (!room || !mid) return;
  const list = pinList(room.chat).filter((id) => id !== mid);
  if (on) list.push(mid);
  room.chat.pinMsgs = list.slice(-PINS_MAX);
  use('saveChats');
  if (active === room) renderPinBar();
}

/** The user pins or unpins a message: here first, then told to the others. */
export function pinMsg(room, m, on) {
  if (!room || !m || !m.mid || !me) return;
  setPinLocal(room, m.mid, !!on);
  // waits in the outbox while offline, like a message
  room.queue({ t: 'pin', mid: m.mid, on: !!on, from: me.id });
  toast(on ? 'Pinned' : 'Unpinned');
}

function mayPin(room) {
  const meta = room.chat.meta;
  return !(meta && meta.lockSend) || !!use('amAdmin', room);
}

let shownSig = null;

/** What the bar would show, as one comparable text. */
function signature(room) {
  if (!room) return '';
  const list = pinList(room.chat);
  if (!list.length) return room.chat.secret + '|';
  const m = room.byId.get(list[list.length - 1]);
  return [room.chat.secret, list.join(','), m ? m.name + '\u0000' + bodyText(m) : '-', mayPin(room)].join('|');
}

/** Redraws the pinned bar of the open chat when what it shows changed. */
export function renderPinBar(force) {
  const bar = pinBarEl();
  if (!bar) return;
  const room = active;
  const sig = signature(room);
  if (!force && sig === shownSig && bar.isConnected) return;
  shownSig = sig;
  const list = room ? pinList(room.chat) : [];
  if (!room || !list.length) {
    bar.hidden = true;
    bar.replaceChildren();
    return;
  }
  const mid = list[list.length - 1];
  const m = room.byId.get(mid);
  const head = 'Pinned message' + (list.length > 1 ? ' · ' + list.length : '');
  let line;
  if (!m) line = 'Pinned message (not on this device)';
  else line = (m.name ? m.name + ': ' : '') + clip(bodyText(m).replace(/\s+/g, ' '), LINE_MAX);
  const main = h(
    'button',
    { type: 'button', class: 'pin-main', 'aria-label': head + '. Show it' },
    h('span', { class: 'pin-ic' }, icEl('pin', 18)),
    h('span', { class: 'pin-lines' }, h('span', { class: 'pin-head', text: head }), h('span', { class: 'pin-line', text: line })),
  );
  main.addEventListener('click', () => pinTap(room));
  const unpin = mayPin(room)
    ? h('button', {
      type: 'button', class: 'icon-btn pin-x', title: 'Unpin', 'aria-label': 'Unpin',
      onclick: () => pinMsg(room, m || { mid }, false),
    }, icEl('x', 18))
    : null;
  bar.replaceChildren(...[main, unpin].filter(Boolean));
  bar.hidden = false;
}

// A tap shows the newest pin; with several, it then moves to the front so the next tap shows
// the next older one.
function pinTap(room) {
  const list = pinList(room.chat);
  if (!list.length) return;
  const mid = list[list.length - 1];
  callHook('jumpTo', mid);
  if (list.length > 1) {
    room.chat.pinMsgs = [mid, ...list.slice(0, -1)];
    use('saveChats');
  }
  renderPinBar();
}

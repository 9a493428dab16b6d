// "Broadcast message": one text sent separately into each ticked chat, one after the other.
// The ticked chats are remembered for the next broadcast.
import { h } from '../core/dom.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { chats, rooms } from '../core/state.js';
import { store } from '../core/store.js';
import { tell } from '../relay/ui-callbacks.js';
import { chatAvatar } from '../app/identity/avatar.js';
import { canSend } from '../app/chats/chat-view.js';
import {
  BCAST_HINT, BCAST_KEY, BCAST_TEXT_MAX, NEED_CHAT, NEED_TEXT, NO_CHATS, broadcastTargets, sentText, tickedBefore,
} from './bcast-rules.js';

function chatRow(room, ticked) {
  const box = h('input', { type: 'checkbox', class: 'tm-box', value: room.chat.secret, 'aria-label': room.chat.name, checked: ticked || null });
  const row = h(
    'label',
    { class: ticked ? 'tm-chat on' : 'tm-chat' },
    chatAvatar(room, 36, false),
    h('span', { class: 'tm-chat-name', text: room.chat.name }),
    box,
  );
  box.addEventListener('change', () => row.classList.toggle('on', box.checked));
  return { room, box, row };
}

/** Sends `text` into each room in order, skipping rooms that went away; gives how many got it. */
export function broadcastTo(list, text) {
  let n = 0;
  for (const room of list) {
    if (room.destroyed || room.dead || rooms.get(room.chat.secret) !== room || !chats.includes(room.chat)) continue;
    try {
      room.sendMsg({ text });
      n++;
    } catch {
      // a chat that fails is skipped; the others still get the message
    }
  }
  if (n) tell('renderList');
  return n;
}

export function broadcastModal() {
  const before = tickedBefore(store.get(BCAST_KEY, []));
  const rows = broadcastTargets(chats, rooms, canSend).map((room) => chatRow(room, before.has(room.chat.secret)));
  const message = h('textarea', {
    class: 'tm-text', rows: '4', maxlength: String(BCAST_TEXT_MAX), placeholder: 'Your message', 'aria-label': 'Your message', dir: 'auto',
  });
  const body = h(
    'div',
    { class: 'tm-bcast' },
    h('p', { class: 'note', text: BCAST_HINT }),
    message,
    h('div', { class: 'section-title tm-section', text: 'Send to' }),
    rows.length
      ? h('div', { class: 'tm-chats', role: 'group', 'aria-label': 'Send to' }, rows.map((r) => r.row))
      : h('p', { class: 'note', text: NO_CHATS }),
  );
  const send = () => {
    const text = message.value.trim();
    if (!text) {
      toast(NEED_TEXT);
      message.focus();
      return;
    }
    const ticked = rows.filter((r) => r.box.checked).map((r) => r.room);
    if (!ticked.length) {
      toast(NEED_CHAT);
      return;
    }
    store.set(BCAST_KEY, ticked.map((r) => r.chat.secret));
    closeModal();
    toast(sentText(broadcastTo(ticked, text)));
  };
  openModal('Broadcast message', body, [btn('Cancel', closeModal, 'ghost'), btn('Send', send)]);
}

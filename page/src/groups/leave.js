// Leaving a chat: it goes from this device with its history, kept files and old secrets.
import { h } from '../core/dom.js';
import { btn, closeModal, openModal } from '../core/ui.js';
import { callHook } from '../core/hooks.js';
import { active, chats, rooms } from '../core/state.js';
import { deps, use } from '../relay/room-deps.js';
import { tell } from '../relay/ui-callbacks.js';
import { stopLegacyOf } from './legacy.js';

export const LEAVE_TITLE = 'Leave this chat?';
export const LEAVE_TEXT =
  'It disappears from this browser, along with the local history. You can join again any time with the same QR or link.';

/** Removes the chat of a room from this device. */
export function leaveNow(room) {
  const secret = room.chat.secret;
  const at = chats.findIndex((c) => c === room.chat || (c && c.secret === secret));
  const chat = at >= 0 ? chats[at] : room.chat;
  for (const m of room.msgs) if (m.att && m.att.p2p) deps.offers.delete(m.att.p2p);
  room.destroy();
  if (rooms.get(secret) === room) rooms.delete(secret);
  stopLegacyOf(chat);
  if (at >= 0) chats.splice(at, 1);
  use('saveChats');
  if (active === room) callHook('closeChat');
  tell('renderList');
  tell('updateTitle');
}

/** The confirmation, then leaving. */
export function leaveChat(room) {
  if (!room) return;
  openModal(LEAVE_TITLE, h('p', { text: LEAVE_TEXT }), [
    btn('Cancel', closeModal, 'ghost'),
    btn('Leave', () => {
      closeModal();
      leaveNow(room);
    }, 'danger'),
  ]);
}

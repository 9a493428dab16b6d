// Which saved chat a stored secret names now: the chat with that secret, or the chat that
// moved away from it to a new one (a member was removed), so entries follow their chat.
import { chats, rooms } from '../core/state.js';

const movedFrom = (chat, secret) =>
  chat.key0 === secret || (Array.isArray(chat.legacy) && chat.legacy.some((e) => e && e.secret === secret));

/** The live Room for a stored secret, or null when that chat is gone. */
export function roomFor(secret) {
  if (typeof secret !== 'string' || !secret) return null;
  let chat = chats.find((c) => c && c.secret === secret);
  if (!chat) chat = chats.find((c) => c && !c.legacyOf && movedFrom(c, secret));
  if (!chat) return null;
  const room = rooms.get(chat.secret);
  return room && !room.destroyed && room.chat === chat ? room : null;
}

/** Whether the user can still write into a room (not removed, not closed to them). */
export function canWrite(room, canSend) {
  return !!room && !room.dead && !room.chat.legacyOf && !room.chat.removedMe && room.status !== 'removed' && canSend(room);
}

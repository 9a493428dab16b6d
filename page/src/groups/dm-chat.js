// One-to-one chats: adding one for a person and finding the one already there. Invitations
// from a group and pairing codes both end here.
import { callHook } from '../core/hooks.js';
import { chats, rooms } from '../core/state.js';
import { use } from '../relay/room-deps.js';
import { tell } from '../relay/ui-callbacks.js';

/**
 * Adds the chat of a new secret as the one-to-one chat with `withId`; `extra` are more
 * fields of the record (dmVia, dmPending). Gives its Room, or null.
 */
export function addOneToOne(secret, name, withId, extra = {}) {
  const room = callHook('addChat', secret, name);
  if (!room) return null;
  Object.assign(room.chat, { dmWith: withId }, extra);
  use('saveChats');
  tell('renderList');
  return room;
}

/** The Room of the one-to-one chat with a person that the user was not removed from, or null. */
export function dmFind(id) {
  if (!id) return null;
  for (const chat of chats) {
    if (!chat || chat.dmWith !== id || chat.removedMe || chat.legacyOf) continue;
    const room = rooms.get(chat.secret);
    if (room && room.chat === chat) return room;
  }
  return null;
}

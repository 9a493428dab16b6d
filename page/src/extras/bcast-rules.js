// Broadcast: which chats can be ticked, which start ticked, and the texts. Pure: `node --test`
// imports it.

export const BCAST_KEY = 'vq.bcast';
export const BCAST_TEXT_MAX = 4000;
export const BCAST_HINT = 'The message is sent separately into each chat you tick. Good for shops, teachers and teams.';
export const NEED_TEXT = 'Write the message first';
export const NEED_CHAT = 'Tick at least one chat';
export const NO_CHATS = 'No chats yet.';

/**
 * The rooms a broadcast may go to, in the saved chats' order: chats not left (still saved),
 * not a copy watching an old secret, not removed from, with a live room the user may write in.
 */
export function broadcastTargets(chatList, roomMap, canSend) {
  const out = [];
  for (const c of chatList) {
    if (!c || typeof c.secret !== 'string' || c.legacyOf || c.removedMe) continue;
    const room = roomMap.get(c.secret);
    if (!room || room.chat !== c || room.destroyed || room.dead || room.status === 'removed' || !canSend(room)) continue;
    out.push(room);
  }
  return out;
}

/** The secrets ticked last time, as a set (anything malformed is ignored). */
export function tickedBefore(v) {
  return new Set(Array.isArray(v) ? v.filter((s) => typeof s === 'string' && s) : []);
}

export const sentText = (n) => 'Sent to ' + n + (n === 1 ? ' chat' : ' chats');

// The safety settings ("vq.safe"), held in memory, and the chats they may name.
import { store } from '../core/store.js';
import { chats, rooms } from '../core/state.js';
import { cleanSafe } from './rules.js';

const KEY = 'vq.safe';

let held = cleanSafe(store.get(KEY, null));

/** The settings as they are now (a copy the caller may change). */
export const safe = () => cleanSafe(held);

export function saveSafe(s) {
  held = cleanSafe(s);
  store.set(KEY, held);
}

/** The saved chats a safety message may go to: not a legacy copy, not removed from, with a room. */
export const safetyChats = () => chats.filter((c) => c && c.secret && !c.legacyOf && !c.removedMe && rooms.has(c.secret));

/** The room of a chosen chat while it is saved and usable, else null. */
export function roomFor(secret) {
  if (!secret) return null;
  return safetyChats().some((c) => c.secret === secret) ? rooms.get(secret) : null;
}

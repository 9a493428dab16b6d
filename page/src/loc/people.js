// Who shows on a chat's map and bar: the positions held for the chat, me first while I share,
// others newest first; others vanish after 7 days and fade 20 minutes after their last update
// or once their share ended.
import { me } from '../core/state.js';
import { isLive } from './rules.js';
import { own, LOCS } from './state.js';
import { locShareOf } from './share.js';

export const HIDE_MS = 7 * 86400000;
export const FADE_MS = 20 * 60000;

/** [{ id, rec, mine, live }] for the chat. */
export function peopleOf(room, now = Date.now()) {
  const map = own(LOCS, room.chat.secret);
  if (!map || typeof map !== 'object') return [];
  const removed = room.chat.meta && Array.isArray(room.chat.meta.removed) ? room.chat.meta.removed : [];
  const myId = me ? me.id : '';
  const out = [];
  let mine = null;
  for (const [id, rec] of Object.entries(map)) {
    if (!rec || typeof rec !== 'object' || !Number.isFinite(rec.lat) || !Number.isFinite(rec.lng)) continue;
    if (id === myId) {
      if (locShareOf(room)) mine = { id, rec, mine: true, live: true };
      continue;
    }
    if (removed.includes(id) || now - rec.ts > HIDE_MS) continue;
    out.push({ id, rec, mine: false, live: isLive(rec, now) && now - rec.ts <= FADE_MS });
  }
  out.sort((a, b) => b.rec.ts - a.rec.ts);
  return mine ? [mine, ...out] : out;
}

/** The names on the live bar: "You" first, then everyone sharing now. */
export function liveNames(room, now = Date.now()) {
  return peopleOf(room, now)
    .filter((p) => p.live)
    .map((p) => (p.mine ? 'You' : p.rec.name));
}

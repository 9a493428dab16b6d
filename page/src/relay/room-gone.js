// Messages removed here, by the user or by a "del", stay removed: a member who missed the
// delete may replay the message in a catch-up answer, and a late copy may still be on its
// way. The ids are kept for a week, at most a few thousand per chat, with the history.
export const GONE_KEEP_MS = 7 * 86400000;
export const GONE_MAX = 3000;

export function markGone(room, mid) {
  if (!mid) return;
  room.gone.delete(mid);
  room.gone.set(mid, room.env.now());
  trimGone(room.gone, room.env.now());
}

export const isGone = (room, mid) => room.gone.has(mid);

/** Drops ids older than a week, and the oldest beyond the cap (the map keeps insertion order). */
export function trimGone(gone, now) {
  for (const [mid, at] of gone) {
    if (gone.size <= GONE_MAX && now - at <= GONE_KEEP_MS) break;
    gone.delete(mid);
  }
}

/** [[mid, at], …] for storage. */
export const goneList = (gone) => [...gone];

/** A stored list back into the map, ignoring anything malformed. */
export function goneFrom(list, now) {
  const gone = new Map();
  if (!Array.isArray(list)) return gone;
  for (const x of list) {
    if (Array.isArray(x) && typeof x[0] === 'string' && x[0] && typeof x[1] === 'number') gone.set(x[0].slice(0, 40), x[1]);
  }
  trimGone(gone, now);
  return gone;
}

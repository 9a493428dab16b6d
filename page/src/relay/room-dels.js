// Deletes for everyone, kept as tombstones: the "del" itself (a signed one stays signed) and
// the time of the message it removed. A catch-up answer carries the tombstones of its time
// range, so a member who missed a delete while away loses the message too; and a member
// that sees another replay a message it knows was deleted tells the chat again. Kept with
// the history for a week, at most a few thousand per chat.
import { GONE_KEEP_MS, GONE_MAX } from './room-gone.js';

const ID_MAX = 40;
const SIG_RE = /^[A-Za-z0-9_-]{86}$/;
const RETELL_EVERY_MS = 60000;

const str = (v, n) => (typeof v === 'string' ? v.slice(0, n) : '');

/** The wire form of a delete as it is kept: its kind, message, sender and signature. */
function keptDel(o) {
  const del = { t: 'del', mid: str(o.mid, ID_MAX), from: str(o.from, ID_MAX) };
  if (typeof o.sig === 'string' && SIG_RE.test(o.sig)) del.sig = o.sig;
  return del.mid && del.from ? del : null;
}

/** Keeps the tombstone of a message deleted for everyone by `o`. */
export function noteDel(room, m, o) {
  const del = keptDel(o);
  if (!del || !m || del.mid !== m.mid) return;
  const now = room.env.now();
  room.dels.delete(del.mid);
  room.dels.set(del.mid, { ts: m.ts, del, at: now });
  trimDels(room.dels, now);
}

function trimDels(dels, now) {
  for (const [mid, d] of dels) {
    if (dels.size <= GONE_MAX && now - d.at <= GONE_KEEP_MS) break;
    dels.delete(mid);
  }
}

/** The deletes of messages stamped after `since` and up to `until`, oldest first. */
export function delsIn(room, since, until = Infinity) {
  return [...room.dels.values()].filter((d) => d.ts > since && d.ts <= until).sort((a, b) => a.ts - b.ts).map((d) => d.del);
}

/**
 * Someone replayed a message we know was deleted for everyone: the delete goes out again
 * (at most once a minute per message), so the member catching up drops it.
 */
export function retellDel(room, mid) {
  const d = room.dels.get(mid);
  if (!d) return false;
  const now = room.env.now();
  if (d.told && now - d.told < RETELL_EVERY_MS) return false;
  d.told = now;
  return room.send({ ...d.del, rp: 1 });
}

/** [[mid, ts, del, at], …] for storage. */
export const delsList = (dels) => [...dels].map(([mid, d]) => [mid, d.ts, d.del, d.at]);

/** A stored list back into the map, ignoring anything malformed. */
export function delsFrom(list, now) {
  const dels = new Map();
  if (!Array.isArray(list)) return dels;
  for (const x of list) {
    if (!Array.isArray(x) || typeof x[1] !== 'number' || typeof x[3] !== 'number') continue;
    const del = x[2] && typeof x[2] === 'object' ? keptDel(x[2]) : null;
    if (del && del.mid === x[0]) dels.set(del.mid, { ts: x[1], del, at: x[3] });
  }
  trimDels(dels, now);
  return dels;
}

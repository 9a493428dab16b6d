// What this device knows of each member's clock. Objects carry their sender's send stamp
// (`sts`); "received minus stamped" is the sender's clock offset plus the trip, and its least
// value over recent arrivals is the best estimate of the offset, as time services take it.
// Lateness then means "sent long ago" rather than "sent by a slow clock": a member whose clock
// runs 40 minutes behind is still listed, caught up and rung.
//
// An estimate counts once it is settled: two arrivals at least 20 s apart that agree within
// 5 s. A burst of old objects that a broker kept while we were away arrives all at once with
// ages that disagree, and never settles an offset that would make them look fresh; until an
// offset is settled, stamps are taken as they are.

const KEEP = 16; // samples kept per member
const APART_MS = 20000;
const AGREE_MS = 5000;
const MEMBERS_MAX = 500;

const clocksOf = (room) => room.clocks || (room.clocks = new Map());

/** Records an arrival from member `id` stamped `sts`, received at `now` (both wall clock). */
export function noteStamp(room, id, sts, now) {
  if (typeof id !== 'string' || !id || typeof sts !== 'number' || !Number.isFinite(sts) || sts <= 0) return;
  const clocks = clocksOf(room);
  let c = clocks.get(id);
  if (!c) {
    if (clocks.size >= MEMBERS_MAX) clocks.delete(clocks.keys().next().value);
    c = { samples: [], offset: null };
    clocks.set(id, c);
  }
  c.samples.push([now, now - sts]);
  if (c.samples.length > KEEP) c.samples.shift();
  c.offset = settled(c.samples);
}

// The least offset of the samples, when two of them far enough apart agree with it.
function settled(samples) {
  let best = null;
  for (const s of samples) if (!best || s[1] < best[1]) best = s;
  if (!best) return null;
  const agrees = samples.some((s) => Math.abs(s[0] - best[0]) >= APART_MS && Math.abs(s[1] - best[1]) <= AGREE_MS);
  return agrees ? best[1] : null;
}

/** The settled clock offset of a member (its clock behind ours, in ms, trip included), or null. */
export function offsetOf(room, id) {
  const c = room.clocks && room.clocks.get(id);
  return c ? c.offset : null;
}

/**
 * How long ago member `id` sent something stamped `sts`, by our clock: the time since the
 * stamp, less the member's settled offset (none: the stamp as it is).
 */
export function sentAgo(room, id, sts, now) {
  const off = offsetOf(room, id);
  return now - sts - (off === null ? 0 : off);
}

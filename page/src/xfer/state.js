// The transfers going on, either direction, by transfer id. A transfer exists only while it
// is in this map: every asynchronous step checks that before it acts.

/** sid → transfer record. */
export const xfers = new Map();

// Ids of transfers that ended: a transfer id is used once, so a late copy of its "get" is no
// new request. Only the latest are remembered; a copy older than that is dropped as late.
const ENDED_MAX = 500;
const ended = new Set();

export const isLive = (x) => !!x && xfers.get(x.sid) === x;

/** The id is running or ran here. */
export const known = (sid) => xfers.has(sid) || ended.has(sid);

/** Takes the transfer out of the map and remembers its id. */
export function forget(x) {
  if (xfers.get(x.sid) === x) xfers.delete(x.sid);
  ended.add(x.sid);
  if (ended.size > ENDED_MAX) ended.delete(ended.values().next().value);
}

/** A sign of life from the other side: holds off the stall watch. */
export function life(x) {
  x.last = Date.now();
}

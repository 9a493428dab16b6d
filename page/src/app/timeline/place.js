// Where a message stands in the timeline. A room keeps its messages in time order, and most
// arrive as the newest, so these look from the end and search by time rather than walking
// the whole chat. Pure, so the rules are checked without a browser.
import { newDay } from './runs.js';

/** Within this many pixels of the bottom, the timeline follows new messages. */
export const NEAR_BOTTOM_PX = 140;

/** Whether a scrolled box shows its bottom, give or take NEAR_BOTTOM_PX. */
export const nearBottom = (scrollHeight, scrollTop, clientHeight) => scrollHeight - scrollTop - clientHeight <= NEAR_BOTTOM_PX;

/**
 * The index of message `m` in `msgs` (oldest first), or -1. The newest is found at once;
 * an older one by binary search on its time; a list that is not in time order after all
 * (an old stored history) is searched from the end.
 */
export function indexOfMsg(msgs, m) {
  const n = msgs.length;
  if (!m || !n) return -1;
  if (msgs[n - 1] === m) return n - 1;
  const ts = m.ts;
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (msgs[mid].ts < ts) lo = mid + 1;
    else hi = mid;
  }
  for (let i = lo; i < n && msgs[i].ts === ts; i++) if (msgs[i] === m) return i;
  return msgs.lastIndexOf(m);
}

/** The messages on either side of `m`: { at, prev, next } (null at the ends; at -1 when absent). */
export function neighbours(msgs, m) {
  const at = indexOfMsg(msgs, m);
  if (at < 0) return { at, prev: null, next: null };
  return { at, prev: at > 0 ? msgs[at - 1] : null, next: at + 1 < msgs.length ? msgs[at + 1] : null };
}

/**
 * How to put `m` between `prev` and `next` when next's row is drawn already; `nextSep` tells
 * whether a day separator stands right before that row. Gives:
 *   sep         whether `m` brings a day separator of its own, right before its row;
 *   before      'sep' to go in front of next's separator, 'row' in front of next's row
 *               (behind a separator that now opens m's day too, or when there is none);
 *   addNextSep  whether next now begins a day and needs a separator it did not have.
 */
export function insertPlan(prev, m, next, nextSep) {
  const nextNewDay = newDay(m, next);
  if (nextSep && !nextNewDay) {
    // next's separator names m's day: m goes behind it. It opened a day after prev, so m,
    // on the same day as next, needs no separator of its own.
    return { sep: false, before: 'row', addNextSep: false };
  }
  return { sep: newDay(prev, m), before: nextSep ? 'sep' : 'row', addNextSep: !nextSep && nextNewDay };
}

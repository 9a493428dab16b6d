// How the timeline groups messages. Pure, so the rules are checked without a browser.
import { dayKey } from '../../core/format.js';

/** Longer than this between two messages of one person starts a new run of bubbles. */
export const RUN_GAP_MS = 5 * 60 * 1000;

/** Whether `m` falls on another local day than the message before it (or is the first). */
export function newDay(prev, m) {
  return !prev || dayKey(prev.ts) !== dayKey(m.ts);
}

/**
 * Whether `m` starts a run: the first message, another sender (own messages are a sender of
 * their own), a new day, or more than five minutes after the previous message.
 */
export function startsRun(prev, m) {
  if (!prev || newDay(prev, m)) return true;
  if (!!prev.mine !== !!m.mine) return true;
  if (!m.mine && prev.from !== m.from) return true;
  return m.ts - prev.ts > RUN_GAP_MS;
}

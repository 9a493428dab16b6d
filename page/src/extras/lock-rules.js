// The app lock's rules that need no screen: the PIN hash, the checks of a new PIN, when the
// lock engages again, and how wrong PINs are counted. Pure: `node --test` imports it.
import { hex, te } from '../core/bytes.js';

export const PIN_MIN = 4;
export const PIN_MAX = 8;
export const MAX_FAILS = 5;
export const WAIT_MS = 30000;
export const DEFAULT_AFTER = 60;
// Under the desktop host a switch to another window shorter than this never locks.
export const FOCUS_MIN_S = 60;

/** The delays the user may choose, in seconds, with their names. */
export const AFTER_CHOICES = Object.freeze([
  [0, 'Immediately'],
  [60, 'After 1 minute'],
  [300, 'After 5 minutes'],
  [900, 'After 15 minutes'],
]);

/** SHA-256 of "vq-pin|" + salt + "|" + PIN, as lower-case hexadecimal. */
export async function pinHash(pin, salt) {
  const digest = await crypto.subtle.digest('SHA-256', te('vq-pin|' + salt + '|' + pin));
  return hex(digest);
}

/** Whether a stored lock record turns the lock on (it must carry its hash). */
export const isOn = (rec) => !!(rec && typeof rec === 'object' && rec.h);

/** The stored record with every field it may hold in range; null when the lock is off. */
export function cleanLock(rec) {
  if (!isOn(rec)) return null;
  const n = Number.isInteger(rec.n) && rec.n >= PIN_MIN && rec.n <= PIN_MAX ? rec.n : PIN_MIN;
  const after = AFTER_CHOICES.some(([s]) => s === rec.after) ? rec.after : DEFAULT_AFTER;
  return { h: String(rec.h), s: typeof rec.s === 'string' ? rec.s : '', n, after, hide: rec.hide !== false };
}

/** Why two typed PINs cannot become the new PIN, or '' when they can. */
export function newPinProblem(first, second) {
  const a = String(first ?? '').trim();
  const b = String(second ?? '').trim();
  if (!/^\d+$/.test(a) || a.length < PIN_MIN || a.length > PIN_MAX) return 'Use 4 to 8 numbers';
  if (a !== b) return 'The two PINs are different';
  return '';
}

/**
 * Whether being away for awayMs locks again. The page hidden counts from `after`; under the
 * desktop host a lost window focus (focus true) counts only from the larger of 60 s and `after`.
 */
export function awayLocks(awayMs, after, focus = false) {
  const s = Number.isFinite(after) && after >= 0 ? after : DEFAULT_AFTER;
  const need = focus ? Math.max(FOCUS_MIN_S, s) : s;
  return Number.isFinite(awayMs) && awayMs >= need * 1000;
}

/** How many dots the entry shows: one per typed digit, at least four. */
export const dotCount = (typed) => Math.max(PIN_MIN, typed);

/** The wrong-PIN counter and the wait it may start; held only in memory. */
export const newTries = () => ({ fails: 0, until: 0 });

/** Whole seconds left of a wait, rounded up; 0 when none runs. */
export function waitLeft(tries, now) {
  const ms = tries.until - now;
  return ms > 0 ? Math.ceil(ms / 1000) : 0;
}

export const waitLine = (sec) => 'Wait ' + sec + ' s';

/** Counts a wrong PIN; the fifth in a row starts the wait and resets the count. Gives the line to show. */
export function wrongPin(tries, now) {
  tries.fails += 1;
  if (tries.fails >= MAX_FAILS) {
    tries.fails = 0;
    tries.until = now + WAIT_MS;
    return 'Too many tries. Wait 30 seconds.';
  }
  return 'Wrong PIN';
}

/** A right PIN ends the count. */
export function rightPin(tries) {
  tries.fails = 0;
  tries.until = 0;
}

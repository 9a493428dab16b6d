// The app lock record "vq.lock": { h, s, n, after, hide }. Only the salted hash of the PIN is
// kept, never the PIN itself.
import { b64u, rnd } from '../core/bytes.js';
import { store } from '../core/store.js';
import { DEFAULT_AFTER, cleanLock, isOn, pinHash } from './lock-rules.js';

export const LOCK_KEY = 'vq.lock';

/** Whether the app lock is on. */
export const lockOn = () => isOn(store.get(LOCK_KEY, null));

/** The lock record in range, or null when the lock is off. */
export const readLock = () => cleanLock(store.get(LOCK_KEY, null));

/** Turns the lock on with a new PIN and a fresh salt; notifications hide message text. */
export async function setPin(pin) {
  const s = b64u(rnd(12));
  const h = await pinHash(pin, s);
  store.set(LOCK_KEY, { h, s, n: pin.length, after: DEFAULT_AFTER, hide: true });
}

/** Keeps the chosen delay and the hiding switch; the PIN stays as it is. */
export function saveLockOptions(after, hide) {
  const rec = readLock();
  if (!rec) return;
  store.set(LOCK_KEY, { ...rec, after, hide: !!hide });
}

export const turnLockOff = () => store.del(LOCK_KEY);

/** Whether a typed PIN matches the stored one. */
export async function pinMatches(pin, rec = readLock()) {
  if (!rec) return false;
  return (await pinHash(pin, rec.s)) === rec.h;
}

// What a Room takes from the device it runs on. In the page all rooms share the page's
// values; tests give each simulated device its own identity, storage and clock.
import { BROKERS } from '../core/constants.js';
import { store } from '../core/store.js';
import { idb } from '../core/idb.js';
import { me } from '../core/state.js';
import { PERS_OK } from './room-ids.js';

export function pageEnv() {
  return {
    me: () => me,
    store,
    idb,
    brokers: () => BROKERS,
    mqtt: () => globalThis.mqtt,
    secure: () => !!(globalThis.crypto && globalThis.crypto.subtle),
    hidden: () => typeof document !== 'undefined' && !!document.hidden,
    persOk: () => PERS_OK,
    now: () => Date.now(),
    // a steady clock for intervals and throttles: setting the wall clock back stops nothing
    mono: () => performance.now(),
    random: () => Math.random(),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (t) => clearTimeout(t),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (t) => clearInterval(t),
  };
}

/** The page's environment with some entries replaced. */
export const roomEnv = (over) => ({ ...pageEnv(), ...(over || {}) });

/** The room's steady clock (the wall clock where a platform has no steady one). */
export const steadyNow = (env) => (typeof env.mono === 'function' ? env.mono() : env.now());

/** A promise that settles after ms on the room's clock. */
export const sleep = (env, ms) => new Promise((resolve) => env.setTimeout(resolve, ms));

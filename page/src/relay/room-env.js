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
    random: () => Math.random(),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (t) => clearTimeout(t),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (t) => clearInterval(t),
  };
}

/** The page's environment with some entries replaced. */
export const roomEnv = (over) => ({ ...pageEnv(), ...(over || {}) });

/** A promise that settles after ms on the room's clock. */
export const sleep = (env, ms) => new Promise((resolve) => env.setTimeout(resolve, ms));

// Simulated devices for room tests: each has its own identity, local storage, file store
// and clock offset, and reaches real brokers through the page's MQTT client.
import mqtt from '../../src/relay/mqtt.js';
import { b64u, rnd } from '../../src/core/bytes.js';

/** Local storage of one device: JSON values, read back as copies like the real one. */
export function memStore() {
  const items = new Map();
  return {
    items,
    get: (k, def) => (items.has(k) ? JSON.parse(items.get(k)) : def),
    set: (k, v) => items.set(k, JSON.stringify(v)),
    del: (k) => items.delete(k),
  };
}

/** The file store of one device. */
export function memIdb() {
  const items = new Map();
  return {
    items,
    get: async (k) => (items.has(k) ? items.get(k) : null),
    put: async (k, v) => (items.set(k, v), true),
    del: async (k) => void items.delete(k),
    delPrefix: async (p) => {
      for (const k of [...items.keys()]) if (k.startsWith(p)) items.delete(k);
    },
  };
}

/**
 * A device on the shared fake `clock`. `offset` shifts its own time (a sender whose clock
 * is behind stamps old `sts`); `random` pins its random waits.
 */
export function device(name, { clock, brokers = [], persOk = false } = {}) {
  const dev = {
    me: { id: b64u(rnd(6)), name, color: '#e17076', photo: null, ph: '' },
    store: memStore(),
    idb: memIdb(),
    offset: 0,
    random: 0.5,
    brokers,
  };
  dev.env = {
    me: () => dev.me,
    store: dev.store,
    idb: dev.idb,
    brokers: () => dev.brokers,
    mqtt: () => mqtt,
    secure: () => true,
    hidden: () => false,
    persOk: async () => persOk,
    now: () => clock.now() + dev.offset,
    mono: () => clock.now(),
    random: () => dev.random,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    setInterval: clock.setInterval,
    clearInterval: clock.clearInterval,
  };
  return dev;
}

/** Waits (in real time) until `cond()` holds; fails with `what` after `ms`. */
export async function waitFor(cond, what = 'condition', ms = 8000) {
  const end = Date.now() + ms;
  for (;;) {
    if (cond()) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 5));
  }
}

/** The wall clock, for devices that run beside real browsers. */
export const realClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (t) => clearTimeout(t),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (t) => clearInterval(t),
};

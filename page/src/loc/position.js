// The position engine: one fresh fix on request, and a continuous watch that runs only while
// this device shares with some chat or the map is open. Also the battery level that goes out
// with every position.
import { toast } from '../core/ui.js';
import { DESK, IN_APP } from '../core/env.js';
import { nat } from '../core/nat.js';
import { posFromFix } from './rules.js';
import { LME, setLME } from './state.js';

export const BLOCKED = 'Location is blocked. Allow location for Velquin in your settings.';
export const NOT_FOUND = 'Could not find your location. Try again outside or turn on GPS.';
export const NO_GEO = 'Location is not available on this device';

const WATCH_OPTS = { enableHighAccuracy: true, maximumAge: 15000, timeout: 60000 };

export const geo = () => (typeof navigator !== 'undefined' && navigator.geolocation) || null;

/**
 * Whether location may be used. Browsers and the desktop ask by themselves; the phone shell is
 * asked for its permission and refuses only with "0".
 */
export function locPerm() {
  if (!IN_APP || DESK) return true;
  return nat('lp', '') !== '0';
}

const denied = (e) => !!e && e.code === 1;

/** The toast for a failed fix. */
export const fixFailText = (e) => (denied(e) ? BLOCKED : NOT_FOUND);

function take(p) {
  const pos = posFromFix(p && p.coords, p && p.timestamp, Date.now());
  if (pos) setLME(pos);
  return pos;
}

/** One fresh high-accuracy fix; resolves with my position, rejects with the geolocation error. */
export function locNow({ timeout = 20000, maxAge = 20000 } = {}) {
  const g = geo();
  if (!g) return Promise.reject(Object.assign(new Error(NO_GEO), { code: 2 }));
  return new Promise((resolve, reject) => {
    g.getCurrentPosition(
      (p) => {
        const pos = take(p);
        if (pos) resolve(pos);
        else reject(Object.assign(new Error('bad fix'), { code: 2 }));
      },
      (e) => reject(e || new Error('no fix')),
      { enableHighAccuracy: true, timeout, maximumAge: maxAge },
    );
  });
}

/** My last position, or null. */
export const lastPos = () => LME;

// ---------------------------------------------------------------- the watch

let watchId = null;
let needed = () => false;
let onFix = () => {};

/** Sets what decides whether the watch runs, and what each fix is handed to. */
export function watchWith(isNeeded, fixHandler) {
  needed = isNeeded;
  onFix = fixHandler;
}

/** Starts or stops the watch to match what is needed now. */
export function locWatch() {
  const g = geo();
  const want = !!g && needed();
  if (want && watchId === null) {
    watchId = g.watchPosition(
      (p) => {
        const pos = take(p);
        if (pos) onFix(pos);
      },
      (e) => {
        if (denied(e)) toast(BLOCKED);
      },
      WATCH_OPTS,
    );
  } else if (!want && watchId !== null) {
    g.clearWatch(watchId);
    watchId = null;
  }
}

export const watching = () => watchId !== null;

// ---------------------------------------------------------------- battery

export const battery = { level: null, charging: false };

/** Starts following the battery where the browser tells it. */
export function followBattery() {
  if (typeof navigator === 'undefined' || typeof navigator.getBattery !== 'function') return;
  navigator
    .getBattery()
    .then((b) => {
      const read = () => {
        battery.level = Number.isFinite(b.level) ? Math.round(b.level * 100) : null;
        battery.charging = !!b.charging;
      };
      read();
      b.addEventListener('levelchange', read);
      b.addEventListener('chargingchange', read);
    })
    .catch(() => {
      // no battery status here: positions go out without it
    });
}

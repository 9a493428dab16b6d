// The 30-second clock that drives the timed features. A run never overlaps another one and
// does not start again within 15 s of the last start, so the phone shell's background tick
// adds a run only when the page's own timers have been idle that long.
import { hooks } from './hooks.js';

const GUARD_MS = 15000;
const EVERY_MS = 30000;
const FIRST_MS = 4000;

let busy = false;
let lastStart = -Infinity;

async function step(name, wait) {
  try {
    const fn = hooks[name];
    if (typeof fn !== 'function') return;
    const r = fn();
    if (wait) await r;
    else if (r && typeof r.catch === 'function') r.catch(() => {});
  } catch {
    // each step on its own: one failing step does not stop the next
  }
}

/** One guarded run; resolves true when it ran, false when it was dropped. */
export async function v2tick(now = Date.now()) {
  if (busy || now - lastStart < GUARD_MS) return false;
  busy = true;
  lastStart = now;
  try {
    await step('ttlSweep');
    await step('schedTick');
    await step('okCheck');
    await step('tripCheck', true);
    await step('batteryCheck', true);
  } finally {
    busy = false;
  }
  return true;
}

/** The page's own timers clear the guard; a run still busy is never doubled. */
export function clockRun(now = Date.now()) {
  lastStart = -Infinity;
  return v2tick(now);
}

/** Starts the interval and the first run, and installs the phone shell's tick hook. */
export function installClock(win = window) {
  setInterval(() => clockRun(), EVERY_MS);
  setTimeout(() => clockRun(), FIRST_MS);
  // The shell's background tick; features that must do their own work first wrap it.
  win.vqTick = () => v2tick();
}

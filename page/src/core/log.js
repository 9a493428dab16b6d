// The connection log: a ring of at most 600 entries [time ms, code, text ≤ 180 chars] kept
// under "vq.diag". Writes are debounced so bursts cost one write; logging never throws.
import { store } from './store.js';
import { clip } from './format.js';

const KEY = 'vq.diag';
const MAX = 600;
const WRITE_DELAY = 800;

let entries = null;
let writeTimer = null;

function loaded() {
  if (!entries) {
    const v = store.get(KEY, []);
    entries = Array.isArray(v) ? v : [];
  }
  return entries;
}

/** Adds an entry. Codes: "link", "err", "msg", "call", "net", "gap", "keep", "alive", "screen", "start", "warn". */
export function dlog(code, text) {
  try {
    const log = loaded();
    log.push([Date.now(), String(code), clip(text, 180)]);
    if (log.length > MAX) log.splice(0, log.length - MAX);
    clearTimeout(writeTimer);
    writeTimer = setTimeout(flushLog, WRITE_DELAY);
  } catch {
    // the log must never disturb its caller
  }
}

/** Writes the log now (the debounced write does this by itself). */
export function flushLog() {
  try {
    clearTimeout(writeTimer);
    writeTimer = null;
    if (entries) store.set(KEY, entries);
  } catch {
    // ignored like every other log failure
  }
}

/** A copy of the entries, oldest first, for the connection log screen. */
export function logEntries() {
  try {
    return loaded().slice();
  } catch {
    return [];
  }
}

/** Empties the log, in memory and in storage (the connection log screen's "Clear"). */
export function clearLog() {
  try {
    entries = [];
    flushLog();
  } catch {
    // ignored like every other log failure
  }
}

// Sizes, times and texts of direct transfers. Pure: no DOM, so `node --test` imports it.

/** The sender reads the file this much at a time, so it never holds more than one block. */
export const READ_BLOCK = 1048576;
/** The sender waits while the channel buffers more than this… */
export const HIGH_WATER = 8388608;
/** …until it has drained to this (the channel's low-water event), or a second passed. */
export const LOW_WATER = 1048576;
export const DRAIN_WAIT_MS = 1000;
/** The receiver packs its pieces into one blob at this size, so the browser can page them out. */
export const PACK_EVERY = 16777216;

export const WATCH_EVERY_MS = 3000;
/** No sign of life for this long ends a transfer. */
export const STALL_MS = 35000;
export const PAINT_EVERY_MS = 250;
/** The rate shows once this much time has passed since the first byte; earlier it only jumps around. */
export const RATE_AFTER_MS = 500;
/** Closing the connection waits, so a last "done" on the channel still leaves. */
export const CLOSE_LATER_MS = 1500;
/** Candidates held for a connection that has no remote description yet. */
export const PEND_MAX = 200;

export const TEXT = Object.freeze({
  noRtc: 'This browser cannot receive big files',
  offline: 'Not connected yet. Try again in a moment.',
  noConnect: 'Could not connect to the sender. Try again.',
  gone: 'The sender no longer has this file (they reloaded, deleted it, or it was too big to keep).',
  senderStopped: 'The sender stopped the transfer.',
  wrongSize: 'The file arrived with the wrong size. Try again.',
  incomplete: 'The file arrived incomplete. Tap Download to try again.',
  writeFailed: 'Could not write the file to your device.',
  stalled: 'The transfer stalled. Tap Download to try again.',
  noAnswer: 'The sender did not answer. They need to have this chat open. Try again later.',
  netFailed: 'Direct connection failed. The network may block it: try again, or switch Wi-Fi / mobile data.',
  cutShort: 'The transfer stopped before the end. Tap Download to try again.',
  cancelled: 'Cancelled',
  connecting: 'Connecting to sender…',
});

/** What the sender shows per receiver. */
export const TX = Object.freeze({
  connecting: 'connecting…',
  finishing: 'finishing…',
  delivered: 'delivered ✓',
  stopped: 'stopped',
});

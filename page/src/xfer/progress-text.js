// The progress lines of a transfer. Pure: no DOM, so `node --test` imports it.
import { fmtSize } from '../core/format.js';
import { RATE_AFTER_MS, TEXT } from './limits.js';

/** Whole percent of `n` out of `size`, held within 0 … 100; an empty file is complete. */
export function pctOf(n, size) {
  if (!(size > 0)) return 100;
  return Math.min(100, Math.max(0, Math.floor((n * 100) / size)));
}

/**
 * The receiver's line: "Connecting to sender…" before the first byte, then percent, received
 * and total size, and once `ms` since the first byte reach half a second, the rate.
 */
export function receiveLine(got, size, ms) {
  if (!(got > 0)) return TEXT.connecting;
  let s = pctOf(got, size) + '% · ' + fmtSize(got) + ' / ' + fmtSize(size);
  if (ms >= RATE_AFTER_MS) s += ' · ' + fmtSize((got * 1000) / ms) + '/s';
  return s;
}

export const sendingText = (sent, size) => 'sending ' + pctOf(sent, size) + '%';

/** The sender's line: every receiver's name and progress, in the order they asked. */
export function sendLine(tx, nameOf) {
  const parts = [];
  for (const [id, text] of tx) parts.push(nameOf(id) + ' ' + text);
  return parts.join(' · ');
}

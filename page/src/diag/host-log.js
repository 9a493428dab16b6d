// The desktop host's own log as the page gets it from "/api/diag": plain text, newest line
// first, each line starting with the host's local date and time ("2026/11/28 14:03:22 relay
// wss://…: EOF"). A message that itself held line breaks arrives as several lines, only the
// first with the prefix. Pure: no DOM.
import { TEXT_MAX, oneLine } from './format.js';

export const HOST_TEXT_MAX = 256 * 1024; // the host keeps 400 lines; anything beyond is not its log
export const HOST_LINES_MAX = 400;
const LINE_TEXT_MAX = 2 * TEXT_MAX; // host lines (error reports) run longer than the page's

const PREFIX = /^(\d{4})\/(\d{2})\/(\d{2}) (\d{2}):(\d{2}):(\d{2})(?: (.*))?$/s;

// The local time the prefix names, or null when it names no real time (month 13, 25:00, …).
function timeOf(y, mo, d, hh, mm, ss) {
  const t = new Date(y, mo - 1, d, hh, mm, ss);
  const real =
    t.getFullYear() === y && t.getMonth() === mo - 1 && t.getDate() === d &&
    t.getHours() === hh && t.getMinutes() === mm && t.getSeconds() === ss;
  return real ? t.getTime() : null;
}

/**
 * The host's lines as records { t, code: '', text }, oldest first, at most 400. A line without
 * the prefix continues the message above it; one with nothing above stands on its own.
 * Never throws: anything that is not text gives no lines.
 */
export function parseHostLog(text) {
  if (typeof text !== 'string' || !text) return [];
  const lines = text.slice(0, HOST_TEXT_MAX).split(/\r?\n/);
  // Newest first in the answer: messages are rebuilt in that order, then turned around.
  const newestFirst = [];
  let open = null; // the message whose continuation lines are being read
  for (const raw of lines) {
    const line = oneLine(raw);
    const m = PREFIX.exec(line);
    if (m) {
      const n = m.slice(1, 7).map(Number);
      open = { t: timeOf(...n), code: '', text: (m[7] || '').trim() };
      if (open.t === null) open.text = line.trim();
      newestFirst.push(open);
    } else if (line.trim()) {
      if (open) open.text += ' ' + line.trim();
      else newestFirst.push({ t: null, code: '', text: line.trim() });
    }
    if (newestFirst.length > HOST_LINES_MAX) break;
  }
  const out = newestFirst.slice(0, HOST_LINES_MAX).reverse();
  for (const e of out) if (e.text.length > LINE_TEXT_MAX) e.text = e.text.slice(0, LINE_TEXT_MAX);
  return out;
}

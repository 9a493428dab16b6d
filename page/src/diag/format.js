// The connection log as text: one line per entry with the local time, the code and the text
// in columns, so a copied log reads as a table in any editor or support mail. Pure: no DOM.

const pad2 = (n) => String(n).padStart(2, '0');

export const CODE_MAX = 10; // longer codes are cut so the columns stay narrow
export const TEXT_MAX = 180; // what the log keeps of a text

/** Local date and time "YYYY-MM-DD HH:MM:SS"; "" for something that is not a time. */
export function stamp(ms) {
  const d = new Date(ms);
  if (ms === null || ms === undefined || !Number.isFinite(d.getTime())) return '';
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${clockOf(ms)}`;
}

/** Local time of day "HH:MM:SS"; "" for something that is not a time. */
export function clockOf(ms) {
  const d = new Date(ms);
  if (ms === null || ms === undefined || !Number.isFinite(d.getTime())) return '';
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

/** The value as one line of plain text: line breaks, tabs and other control characters become a blank. */
export const oneLine = (v) =>
  (v === null || v === undefined ? '' : String(v)).replace(/[\u0000-\u001f\u007f\u0085\u2028\u2029]+/g, ' ');

/**
 * The stored entries ([time ms, code, text]) as records { t, code, text }, oldest first.
 * Storage may hold anything: an entry that is not a list is left out, the rest is made safe
 * to show (a time that is not a number becomes null, code and text one line each, cut).
 */
export function cleanEntries(raw) {
  if (!Array.isArray(raw)) return [];
  const out = [];
  for (const e of raw) {
    if (!Array.isArray(e)) continue;
    const t = typeof e[0] === 'number' && Number.isFinite(e[0]) ? e[0] : null;
    out.push({ t, code: oneLine(e[1]).slice(0, CODE_MAX), text: oneLine(e[2]).slice(0, TEXT_MAX) });
  }
  return out;
}

/** The width of the code column for these entries. */
export const codeWidth = (entries) => entries.reduce((w, e) => Math.max(w, e.code.length), 0);

/** One entry as a table line: time, code padded to the column width, text. */
export function logLine(e, width) {
  const time = e.t === null ? '' : stamp(e.t);
  const cols = [time.padEnd(19)];
  if (width > 0) cols.push((e.code || '').padEnd(width));
  cols.push(e.text);
  return cols.join('  ').trimEnd();
}

/** The entries as table lines, oldest first; one shared code column. */
export function logTable(entries) {
  const width = codeWidth(entries);
  return entries.map((e) => logLine(e, width)).join('\n');
}

/** The codes that occur, most frequent first (ties in order of first appearance), with counts. */
export function codeCounts(entries) {
  const counts = new Map();
  for (const e of entries) if (e.code) counts.set(e.code, (counts.get(e.code) || 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1]);
}

/**
 * The whole log as one text: the platform line, the page's entries, and the tray app's lines
 * under their heading when there are any (null: not under the desktop host).
 */
export function logText({ platform, entries, host }) {
  const parts = ['Platform: ' + platform, entries.length ? logTable(entries) : '(no entries)'];
  if (host) {
    parts.push(host.heading);
    if (host.entries.length) parts.push(logTable(host.entries));
    else parts.push(host.note || '(no lines)');
  }
  return parts.join('\n');
}

// Text formatting shared by every screen. Pure: no DOM, so `node --test` imports it.
// Times are local; `now` and `locale` parameters exist so callers and tests can pin them.
import { ACCENT, COLORS } from './constants.js';

/** The value as text (null and undefined give ""), cut to its first n UTF-16 code units. */
export function clip(v, n) {
  const s = v === null || v === undefined ? '' : String(v);
  return s.length > n ? s.slice(0, Math.max(0, n)) : s;
}

/** The colour when it is "#" and six hex digits, else the accent; keeps received colours out of style text. */
export function safeColor(c) {
  return typeof c === 'string' && /^#[0-9a-fA-F]{6}$/.test(c) ? c : ACCENT;
}

/** A stable colour for a chat or person without one: the first code unit of every character, summed, mod 8. */
export function colorFor(text) {
  let sum = 0;
  for (const ch of text === null || text === undefined ? '' : String(text)) sum += ch.charCodeAt(0);
  return COLORS[sum % COLORS.length];
}

const pad2 = (n) => String(n).padStart(2, '0');

// Making a locale formatter costs far more than using one (toLocaleTimeString with options
// makes a new one on every call), so each locale and set of options gets one, made once.
// Callers pass option objects that live as long as the page, such as the ones below.
const formatters = new WeakMap(); // options → locale key → Intl.DateTimeFormat

/** The one date formatter for this locale (undefined: the user's) and these options. */
export function dateFmt(locale, opts) {
  let byLocale = formatters.get(opts);
  if (!byLocale) formatters.set(opts, (byLocale = new Map()));
  const key = locale === undefined ? '' : String(locale);
  let f = byLocale.get(key);
  if (!f) byLocale.set(key, (f = new Intl.DateTimeFormat(locale, opts)));
  return f;
}

/** A time (what Date takes) through the shared formatter; no valid time gives "Invalid Date", as Date does. */
export function fmtDate(ms, locale, opts) {
  const t = (ms instanceof Date ? ms : new Date(ms)).getTime();
  return Number.isFinite(t) ? dateFmt(locale, opts).format(t) : 'Invalid Date';
}

export const TIME_OPTS = Object.freeze({ hour: '2-digit', minute: '2-digit' });
const TIME_12_OPTS = Object.freeze({ hour: 'numeric', minute: '2-digit' });
const DAY_OPTS = Object.freeze({ day: 'numeric', month: 'long' });
const DAY_YEAR_OPTS = Object.freeze({ day: 'numeric', month: 'long', year: 'numeric' });

const clockFmts = new Map(); // locale key → the time-of-day formatter of that locale's clock

/**
 * The time-of-day formatter for this locale (undefined: the user's). A 12-hour clock writes
 * the hour without a leading zero ("9:05 PM"), as people write it; a 24-hour clock keeps two
 * digits ("09:05"). Which clock the locale uses is asked once, then remembered.
 */
export function timeFmt(locale) {
  const key = locale === undefined ? '' : String(locale);
  let f = clockFmts.get(key);
  if (!f) {
    const twoDigit = dateFmt(locale, TIME_OPTS);
    const cycle = twoDigit.resolvedOptions().hourCycle;
    f = cycle === 'h12' || cycle === 'h11' ? dateFmt(locale, TIME_12_OPTS) : twoDigit;
    clockFmts.set(key, f);
  }
  return f;
}

/** Local time of day in the user's locale: "09:05" on a 24-hour clock, "9:05 PM" on a 12-hour one. */
export function fmtTime(ms, locale) {
  const t = (ms instanceof Date ? ms : new Date(ms)).getTime();
  return Number.isFinite(t) ? timeFmt(locale).format(t) : 'Invalid Date';
}

/** The local calendar day as "YYYY-MM-DD", for comparing days. */
export function dayKey(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** "Today", "Yesterday", or the local date (day and long month; the year only when not this year). */
export function dayLabel(ms, now = Date.now(), locale) {
  const key = dayKey(ms);
  if (key === dayKey(now)) return 'Today';
  // Calendar arithmetic, not now − 24 h, so days of 23 or 25 hours are counted right.
  const y = new Date(now);
  y.setDate(y.getDate() - 1);
  if (key === dayKey(y.getTime())) return 'Yesterday';
  const thisYear = new Date(ms).getFullYear() === new Date(now).getFullYear();
  return fmtDate(ms, locale, thisYear ? DAY_OPTS : DAY_YEAR_OPTS);
}

/** Bytes as "812 B", "1.5 KB", "3.2 MB", "1.25 GB". Anything that is not a size counts as 0. */
export function fmtSize(bytes) {
  const n = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (n < 1024) return Math.round(n) + ' B';
  if (n < 1048576) return (n / 1024).toFixed(1) + ' KB';
  if (n < 1073741824) return (n / 1048576).toFixed(1) + ' MB';
  return (n / 1073741824).toFixed(2) + ' GB';
}

/** Seconds as "m:ss" (7 → "0:07"); negatives and non-numbers count as 0. */
export function fmtT(sec) {
  const s = Number.isFinite(sec) && sec > 0 ? Math.floor(sec) : 0;
  return Math.floor(s / 60) + ':' + pad2(s % 60);
}

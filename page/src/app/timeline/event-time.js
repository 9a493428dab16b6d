// The date and time of an event card: parsed as local time, and written out for people.
// Pure; `locale` is a parameter so tests can pin it.
import { fmtDate, fmtTime } from '../../core/format.js';

const DAY_OPTS = Object.freeze({ weekday: 'short', day: 'numeric', month: 'long', year: 'numeric' });
const SHORT_OPTS = Object.freeze({ weekday: 'short', day: 'numeric', month: 'short' });

/** The event's start as a local Date, and whether it has a time of day; null when unreadable. */
export function eventStart(when) {
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?$/.exec(String(when || ''));
  if (!m) return null;
  const timed = m[4] !== undefined;
  const date = new Date(+m[1], +m[2] - 1, +m[3], timed ? +m[4] : 0, timed ? +m[5] : 0);
  return { date, timed };
}

/** The card's date line: "Sat, 14 June 2025 · 19:00", or "… · all day" without a time. */
export function eventDateLine(when, locale) {
  const s = eventStart(when);
  if (!s) return '';
  const day = fmtDate(s.date, locale, DAY_OPTS);
  const time = s.timed ? fmtTime(s.date, locale) : 'all day';
  return day + ' · ' + time;
}

/** The short form used in the message text: "Sat, 14 Jun, 19:00" (no time part when none). */
export function eventWhenShort(when, locale) {
  const s = eventStart(when);
  if (!s) return '';
  const day = fmtDate(s.date, locale, SHORT_OPTS);
  return s.timed ? day + ', ' + fmtTime(s.date, locale) : day;
}

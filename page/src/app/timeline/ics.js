// Calendar export of an event card as an iCalendar file (RFC 5545). Pure: the clock and the
// event's unique id come in as parameters.
import { eventStart } from './event-time.js';

const pad = (n, w = 2) => String(n).padStart(w, '0');

/** Backslash, comma and semicolon are escaped; every line break becomes the two characters "\n". */
export function icsEscape(text) {
  return String(text === null || text === undefined ? '' : text)
    .replace(/[\\,;]/g, (c) => '\\' + c)
    .replace(/\r\n|\r|\n/g, '\\n');
}

/** A moment in UTC as YYYYMMDDTHHMM00Z (seconds always 00). */
export function icsUtc(d) {
  return (
    pad(d.getUTCFullYear(), 4) + pad(d.getUTCMonth() + 1) + pad(d.getUTCDate()) +
    'T' + pad(d.getUTCHours()) + pad(d.getUTCMinutes()) + '00Z'
  );
}

/** A local calendar date as YYYYMMDD. */
export function icsDate(d) {
  return pad(d.getFullYear(), 4) + pad(d.getMonth() + 1) + pad(d.getDate());
}

const HOUR_MS = 3600000;

/**
 * The file's text for an event card: lines joined by CR LF, optional lines left out.
 * A timed event lasts one hour; an all-day event ends on the next local date (the next
 * calendar day, so a 25-hour day of a clock change still ends one day later).
 */
export function icsText(card, { now, uid }) {
  const start = eventStart(card.when);
  if (!start) return '';
  const lines = [
    'BEGIN:VCALENDAR',
    'VERSION:2.0',
    'PRODID:-//Velquin//EN',
    'BEGIN:VEVENT',
    'UID:' + uid + '@velquin',
    'DTSTAMP:' + icsUtc(new Date(now)),
  ];
  if (start.timed) {
    lines.push('DTSTART:' + icsUtc(start.date), 'DTEND:' + icsUtc(new Date(start.date.getTime() + HOUR_MS)));
  } else {
    const d = start.date;
    const next = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1);
    lines.push('DTSTART;VALUE=DATE:' + icsDate(d), 'DTEND;VALUE=DATE:' + icsDate(next));
  }
  lines.push('SUMMARY:' + icsEscape(card.title));
  if (card.place) lines.push('LOCATION:' + icsEscape(card.place));
  if (card.note) lines.push('DESCRIPTION:' + icsEscape(card.note));
  lines.push('END:VEVENT', 'END:VCALENDAR');
  return lines.join('\r\n');
}

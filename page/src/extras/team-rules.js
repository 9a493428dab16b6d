// The team board's lines: each person's newest check-in or check-out in the chat, and their
// live place with its age and battery. Pure: `node --test` imports it.
import { dayKey, fmtDate, fmtTime } from '../core/format.js';

export const NO_CHECK = 'No check-in yet';
export const LIVE_PLACE = 'Live location';
export const BOARD_HINT = 'Check-ins come from the chat. Live places show for people who share their location.';

const MIN = 60000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;
const DATE_OPTS = Object.freeze({ year: 'numeric', month: 'numeric', day: 'numeric' });

/** "in" or "out" for a check-in or check-out message (a location card with that label), else "". */
export function checkKind(m) {
  const c = m && m.card;
  if (!c || c.type !== 'loc' || typeof c.label !== 'string') return '';
  if (c.label.startsWith('Checked in')) return 'in';
  if (c.label.startsWith('Checked out')) return 'out';
  return '';
}

/** Sender id → their newest check message, in one pass from the newest message back. */
export function latestChecks(msgs) {
  const found = new Map();
  for (let i = msgs.length - 1; i >= 0; i--) {
    const m = msgs[i];
    if (!m || found.has(m.from) || !checkKind(m)) continue;
    found.set(m.from, m);
  }
  return found;
}

/** "🟢 Checked in · Harbour · 09:30", with the local date when not today; or "No check-in yet". */
export function checkLine(m, now, locale) {
  const kind = checkKind(m);
  if (!kind) return NO_CHECK;
  const day = dayKey(m.ts) === dayKey(now) ? '' : ' ' + fmtDate(m.ts, locale, DATE_OPTS);
  return (kind === 'in' ? '🟢 ' : '⚪ ') + m.card.label + ' · ' + fmtTime(m.ts, locale) + day;
}

/** "just now", "5 min ago", "3 h ago", or the local date. */
export function agoText(ts, now, locale) {
  const age = Math.max(0, now - ts);
  if (age < MIN) return 'just now';
  if (age < HOUR) return Math.round(age / MIN) + ' min ago';
  if (age < DAY) return Math.round(age / HOUR) + ' h ago';
  return fmtDate(ts, locale, DATE_OPTS);
}

const knownBattery = (b) => typeof b === 'number' && Number.isInteger(b) && b >= 0 && b <= 100;

/** "📍 Harbour · 5 min ago · 🔋80%" for a live position record; place is the saved place's name or "". */
export function placeLine(rec, place, now, locale) {
  return '📍 ' + (place || LIVE_PLACE) + ' · ' + agoText(rec.ts, now, locale) + (knownBattery(rec.bat) ? ' · 🔋' + rec.bat + '%' : '');
}

// Scheduled messages: the stored entries and their bounds, the local date-and-time field's
// value, the checks before an entry is kept, and which entries are due. Pure: `node --test`
// imports it.
import { fmtDate } from '../core/format.js';

export const SCHED_KEY = 'vq.sched';
export const SCHED_TEXT_MAX = 4000;
export const MIN_AHEAD_MS = 30000;
export const DEFAULT_AHEAD_MS = 3600000;
export const LIST_TEXT_MAX = 140;

export const NEED_TEXT = 'Write the message first';
export const NEED_FUTURE = 'Choose a time in the future';
export const SCHED_HINT = 'It is sent from this device at that time, so keep it on and Velquin running.';
export const NONE_HERE = 'No scheduled messages in this chat.';

const isText = (v) => typeof v === 'string';

/** One stored entry held to its bounds, or null when it cannot be one. */
export function cleanEntry(e) {
  if (!e || typeof e !== 'object') return null;
  const { id, secret, text, at } = e;
  if (!isText(id) || !id || !isText(secret) || !secret || !isText(text) || !text.trim()) return null;
  if (typeof at !== 'number' || !Number.isFinite(at)) return null;
  return { id: id.slice(0, 20), secret: secret.slice(0, 80), text: text.slice(0, SCHED_TEXT_MAX), at };
}

/** The stored list, keeping only what can be an entry. */
export function cleanList(v) {
  if (!Array.isArray(v)) return [];
  const out = [];
  for (const e of v) {
    const c = cleanEntry(e);
    if (c) out.push(c);
  }
  return out;
}

const pad = (n, w = 2) => String(n).padStart(w, '0');

/** The value of a local date-and-time field for a time: "YYYY-MM-DDTHH:MM". */
export function localValue(ms) {
  const d = new Date(ms);
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** The field's preset: an hour from now, on the whole minute. */
export function presetAt(now) {
  const d = new Date(now + DEFAULT_AHEAD_MS);
  d.setSeconds(0, 0);
  return d.getTime();
}

const FIELD_RE = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$/;

/** A local date-and-time field's value → ms, or NaN when it is not a real local time. */
export function parseLocal(value) {
  const m = typeof value === 'string' ? FIELD_RE.exec(value.trim()) : null;
  if (!m) return NaN;
  const [y, mo, d, hh, mi, ss = '0', ms = '0'] = m.slice(1);
  const date = new Date(+y, +mo - 1, +d, +hh, +mi, +ss, +ms.padEnd(3, '0'));
  // Date rolls over impossible parts (31 February); a real time gives the same parts back
  if (date.getFullYear() !== +y || date.getMonth() !== +mo - 1 || date.getDate() !== +d) return NaN;
  if (date.getHours() !== +hh || date.getMinutes() !== +mi) return NaN;
  return date.getTime();
}

/** Why an entry cannot be kept ("" when it can): a text, and a time at least 30 s ahead. */
export function scheduleError(text, at, now) {
  if (!isText(text) || !text.trim()) return NEED_TEXT;
  if (typeof at !== 'number' || !Number.isFinite(at) || at < now + MIN_AHEAD_MS) return NEED_FUTURE;
  return '';
}

/** { due, rest }: the entries whose time has come, and the others, both in stored order. */
export function splitDue(list, now) {
  const due = [];
  const rest = [];
  for (const e of list) (e.at <= now ? due : rest).push(e);
  return { due, rest };
}

/** A chat's entries, soonest first. */
export const entriesOf = (list, secret) => list.filter((e) => e.secret === secret).sort((a, b) => a.at - b.at);

const WHEN_OPTS = Object.freeze({ dateStyle: 'medium', timeStyle: 'short' });

/** Medium date and short time: "14 Mar 2025, 09:30". */
export const fmtWhen = (ms, locale) => fmtDate(ms, locale, WHEN_OPTS);

export const scheduledToast = (at, locale) => 'Scheduled for ' + fmtWhen(at, locale);

/** The text a list row shows: the first 140 characters. */
export const listText = (text) => (text.length > LIST_TEXT_MAX ? text.slice(0, LIST_TEXT_MAX) + '…' : text);

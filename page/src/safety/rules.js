// The rules of the safety tools that need no browser: when an SOS rings, the handled-SOS
// list, the battery steps, the daily check's day and greeting, when a trip has arrived, the
// settings record and its checks, and the texts the tools post. Pure: `node --test` imports it.

const MIN = 60000;
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const str = (v) => (typeof v === 'string' ? v : '');
const pad2 = (n) => String(n).padStart(2, '0');
const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});

// ---------------------------------------------------------------- SOS

export const SOS_FRESH_MS = 30 * MIN;
export const SOS_DONE_MAX = 60;
export const SOS_QUIET_MS = 3 * MIN;
export const SOS_REPEAT_MS = 30 * MIN;

/**
 * Whether a message raises the alarm: not mine, an SOS card, not in a legacy copy of a chat,
 * fresh, and not handled before. One that arrived live on a link is fresh whatever its stamp
 * (the sender's clock may be wrong); a catch-up copy or a kept one counts as fresh for 30
 * minutes by its own time.
 */
export function sosRings(m, { myId, legacy, now, done, live = false }) {
  if (!m || typeof m !== 'object') return false;
  if (m.mine || (myId && m.from === myId)) return false;
  if (!m.card || m.card.type !== 'sos') return false;
  if (legacy) return false;
  if (!live && (!finite(m.ts) || now - m.ts > SOS_FRESH_MS)) return false;
  return !(Array.isArray(done) && done.includes(m.mid));
}

/**
 * Whether the siren, ended at `end` with alarms still unanswered, sounds again after the
 * quiet: so it does while that restart is at most 30 minutes after one of their SOS
 * (`sinces`: when each came, by this device's clock).
 */
export function sosRepeats(end, sinces) {
  const at = end + SOS_QUIET_MS;
  return (Array.isArray(sinces) ? sinces : []).some((s) => finite(s) && at - s <= SOS_REPEAT_MS);
}

/** Names as read out: "Ann", "Ann and Bob", "Ann, Bob and Cara". */
export function namesLine(names) {
  const list = (Array.isArray(names) ? names : []).map((n) => str(n).trim() || 'Someone');
  return list.length < 2 ? list.join('') : list.slice(0, -1).join(', ') + ' and ' + list[list.length - 1];
}

/** The handled list with the id added at the end, keeping the newest 60 (oldest first). */
export function addDone(list, id, max = SOS_DONE_MAX) {
  const ids = (Array.isArray(list) ? list : []).filter((x) => typeof x === 'string' && x !== id);
  ids.push(id);
  return ids.slice(-max);
}

/** "just now" under a minute, else the rounded minutes and " min ago". */
export function sosAge(ts, now) {
  const d = now - ts;
  if (!(d >= MIN)) return 'just now';
  return Math.round(d / MIN) + ' min ago';
}

/** The alarm's place line: the label, else the position with five decimals, else none. */
export function sosWhere(card) {
  const c = obj(card);
  const label = str(c.label).trim();
  if (label) return '📍 ' + label;
  if (finite(c.lat) && finite(c.lng)) return '📍 ' + c.lat.toFixed(5) + ', ' + c.lng.toFixed(5);
  return 'Location not available';
}

/** The first word of a name, else the whole trimmed name. */
export const firstName = (name) => str(name).trim().split(/\s+/)[0] || '';

export const sosAskText = (chatName) =>
  'Everyone in “' + chatName + '” gets an SOS alert with your location, and your live location is shared for 1 hour.';
export const comingText = (name) => '🚗 I saw your SOS, ' + firstName(name) + ". I'm coming!";

// ---------------------------------------------------------------- power button

export const POWER_PRESSES = 5;
export const POWER_WINDOW_MS = 4000;

/** The presses still counting after one at `now`, and whether they make an SOS (the count then starts again). */
export function powerPress(times, now) {
  const kept = (Array.isArray(times) ? times : []).filter((t) => finite(t) && now - t < POWER_WINDOW_MS && t <= now);
  kept.push(now);
  if (kept.length >= POWER_PRESSES) return { times: [], fire: true };
  return { times: kept, fire: false };
}

// ---------------------------------------------------------------- battery

export const BAT_STEPS = Object.freeze([100, 15, 5]);

/**
 * The reported step after reading the battery: charging or 30 % and more reset it to 100;
 * otherwise a step lower than the last reported one (15 at 15 % or less, 5 at 5 % or less)
 * is stored and sent.
 */
export function batStep(level, charging, last) {
  const held = BAT_STEPS.includes(last) ? last : 100;
  if (!finite(level)) return { lvl: held, send: false };
  if (charging || level >= 30) return { lvl: 100, send: false };
  const step = level <= 5 ? 5 : level <= 15 ? 15 : 100;
  if (step < held) return { lvl: step, send: true };
  return { lvl: held, send: false };
}

export const batText = (level) => '🔋 My phone battery is low (' + level + '%). I may go offline soon.';

// ---------------------------------------------------------------- daily check

export const OK_WAITS = Object.freeze([60, 120, 180, 240]);
export const OK_TIME = '09:00';
const TIME_RE = /^([01]\d|2[0-3]):([0-5]\d)$/;

/** The local day as year, month and day joined by "-", without leading zeros. */
export const okDayKey = (d) => d.getFullYear() + '-' + (d.getMonth() + 1) + '-' + d.getDate();

/** Whether the local time of `d` has reached "HH:MM". */
export function timeReached(d, hhmm) {
  const m = TIME_RE.exec(hhmm);
  if (!m) return false;
  return d.getHours() * 60 + d.getMinutes() >= Number(m[1]) * 60 + Number(m[2]);
}

/** "Good morning", "Good afternoon" (from 12:00) or "Good evening" (from 18:00), and the first name. */
export function greeting(hour, name) {
  const part = hour >= 18 ? 'evening' : hour >= 12 ? 'afternoon' : 'morning';
  const first = firstName(name);
  return 'Good ' + part + (first ? ', ' + first : '') + '!';
}

/** Local hours and minutes, two digits each. */
export function hhmm(ms) {
  const d = new Date(ms);
  return pad2(d.getHours()) + ':' + pad2(d.getMinutes());
}

/**
 * What the clock does with the daily check now: "warn", "ask", "remind" or nothing ("").
 * A question left unanswered past the wait is warned about first, even when the page was
 * closed until the next day's time; the new question comes at the run after.
 */
export function okStep(rec, { now, time, waitMin }) {
  const r = obj(rec);
  const d = new Date(now);
  const open = !!r.day && !r.answered && !r.warned && finite(r.asked);
  if (open && now - r.asked > waitMin * MIN) return 'warn';
  if (r.day !== okDayKey(d) && timeReached(d, time)) return 'ask';
  return open ? 'remind' : '';
}

export const OK_QUESTION = 'Are you OK today?';
export const OK_NOTE = 'Are you OK today? Tap to answer.';
export const OK_SENT = '👍 I’m OK today.';
export const okWarnText = (name, asked) =>
  '⚠️ ' + name + ' did not answer today’s “Are you OK?” check (asked at ' + hhmm(asked) + '). Please call to make sure everything is fine.';

// ---------------------------------------------------------------- safe arrival

export const TRIP_MINUTES = Object.freeze([15, 30, 45, 60, 90, 120, 180]);
export const TRIP_DEFAULT = 30;
export const TRIP_SHARE_EXTRA_MIN = 180;
export const TRIP_DROP_MS = 3 * 60 * MIN;
const ARRIVE_MIN_R = 120;

/** Whether a position ({ lat, lng, acc }) counts as arrived at the place, given the distance in metres. */
export function arrived(distance, place, acc) {
  const r = finite(place && place.r) && place.r > 0 ? place.r : 150;
  const half = finite(acc) && acc > 0 ? acc / 2 : 0;
  return distance <= Math.max(r, ARRIVE_MIN_R) + half;
}

/** The trip record as kept, or null when it is not one. */
export function cleanTrip(t) {
  const o = obj(t);
  const p = obj(o.place);
  const name = str(p.name).trim();
  if (!str(o.secret) || !name || !finite(p.lat) || !finite(p.lng) || !finite(o.due)) return null;
  return {
    secret: o.secret,
    place: { name, lat: p.lat, lng: p.lng, r: finite(p.r) && p.r > 0 ? p.r : 150 },
    due: o.due,
    start: finite(o.start) ? o.start : o.due,
    warned: o.warned === true,
    share: o.share === true,
  };
}

export const tripStartText = (place, due) =>
  '🚶 I’m on my way to ' + place + '. I should arrive by ' + hhmm(due) + '. (Safe arrival is on)';
export const tripLateText = (place, due) => '⚠️ I have not arrived at ' + place + ' yet (expected by ' + hhmm(due) + ').';
export const tripDoneText = (place) => '✅ I arrived safely at ' + place + '.';
export const tripCancelText = (place) => '🛑 Safe arrival to ' + place + ' was cancelled.';

// ---------------------------------------------------------------- settings

const secretList = (v) => [...new Set((Array.isArray(v) ? v : []).filter((s) => typeof s === 'string' && s))];

/** The settings record held to its shape, with the defaults filled in. */
export function cleanSafe(raw) {
  const o = obj(raw);
  const bat = obj(o.bat);
  const ok = obj(o.ok);
  const hw = obj(o.hw);
  return {
    bat: { on: bat.on === true, chats: secretList(bat.chats) },
    ok: {
      on: ok.on === true,
      time: TIME_RE.test(str(ok.time)) ? ok.time : OK_TIME,
      wait: OK_WAITS.includes(ok.wait) ? ok.wait : 120,
      chat: str(ok.chat),
    },
    hw: { on: hw.on === true, chat: str(hw.chat) },
  };
}

/** Why the settings cannot be saved, or "" when they can. */
export function safeProblem(s) {
  if (s.bat.on && !s.bat.chats.length) return 'Choose at least one chat for the battery alert';
  if (s.ok.on && !s.ok.chat) return 'Choose the chat for the daily check';
  if (s.hw.on && !s.hw.chat) return 'Choose the chat for the power button SOS';
  return '';
}

/** The chat an SOS from the lock screen goes to: the power-button chat, else the daily check's, else the first battery chat. */
export function safetySecret(s, exists) {
  for (const secret of [s.hw.chat, s.ok.chat, s.bat.chats[0]]) if (secret && exists(secret)) return secret;
  return '';
}

// ---------------------------------------------------------------- safety messages

/** A safety message with a position: the place's name (when inside one) and the web-map link. */
export function withPlace(text, pos, placeName, link) {
  return {
    text: text + '\n📍 ' + (placeName ? placeName + '\n' : '') + link,
    card: { type: 'loc', lat: pos.lat, lng: pos.lng, acc: pos.acc || 0, label: placeName || 'Last location' },
  };
}

// ---------------------------------------------------------------- fake call

export const FAKE_DELAYS = Object.freeze([
  ['In 5 seconds', 5],
  ['In 10 seconds', 10],
  ['In 30 seconds', 30],
  ['In 1 minute', 60],
  ['In 5 minutes', 300],
]);
export const FAKE_DELAY_DEFAULT = 10;
export const FAKE_VOICES = Object.freeze([
  ['talk', 'Someone talking'],
  ['mine', 'My recording'],
  ['none', 'Silent'],
]);
export const FAKE_NAME_MAX = 30;

export const fakeName = (v) => str(v).trim().slice(0, FAKE_NAME_MAX).trim() || 'Mom';
export const fakeVoice = (v) => (FAKE_VOICES.some(([k]) => k === v) ? v : 'talk');
export const fakeToast = (sec) =>
  'Your phone will ring in ' + (sec < 60 ? sec + ' seconds' : Math.round(sec / 60) + ' min') + '. You can lock the screen.';

/** Seconds as minutes and seconds, two digits each. */
export function mmss(sec) {
  const s = Math.max(0, Math.floor(finite(sec) ? sec : 0));
  return pad2(Math.floor(s / 60)) + ':' + pad2(s % 60);
}

// The structured cards a message may carry, held to their rules as they come from the wire.
// Pure. Anything that breaks a rule is no card at all; the message itself stays.

const str = (v) => (typeof v === 'string' ? v : '');
const cut = (v, n) => str(v).trim().slice(0, n).trim();

// Phone numbers keep only what a dialler understands.
const PHONE_DROP_RE = /[^0-9+()\-. #*]/g;
// One "@" with something on both sides and no blank, "@", "<" or ">" anywhere.
const EMAIL_RE = /^[^\s@<>]+@[^\s@<>]+$/;
// A local date, optionally with a local time of day.
const WHEN_RE = /^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2})?$/;

const POLL_MAX_OPTS = 12;

function contact(c) {
  const name = cut(c.name, 60);
  const phone = str(c.phone).replace(PHONE_DROP_RE, '').trim().slice(0, 40).trim();
  const email = cut(c.email, 80);
  if (!name && !phone) return null;
  return { type: 'contact', name, phone, email: EMAIL_RE.test(email) ? email : '' };
}

function poll(c) {
  const q = cut(c.q, 200);
  const opts = (Array.isArray(c.opts) ? c.opts : [])
    .map((o) => cut(o, 100))
    .filter(Boolean)
    .slice(0, POLL_MAX_OPTS);
  if (!q || opts.length < 2) return null;
  return { type: 'poll', q, opts, multi: c.multi === true };
}

function event(c) {
  const title = cut(c.title, 100);
  const when = str(c.when);
  if (!title || !WHEN_RE.test(when)) return null;
  return { type: 'event', title, when, place: cut(c.place, 120), note: cut(c.note, 400) };
}

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const round5 = (v) => Math.round(v * 1e5) / 1e5;

// { lat, lng, acc } when the position is usable, else null.
function position(c) {
  if (!finite(c.lat) || !finite(c.lng) || Math.abs(c.lat) > 85 || Math.abs(c.lng) > 180) return null;
  const acc = finite(c.acc) ? Math.round(Math.min(99999, Math.max(0, c.acc))) : 0;
  return { lat: round5(c.lat), lng: round5(c.lng), acc };
}

function place(c) {
  const pos = position(c);
  const label = cut(c.label, 80);
  if (c.type === 'live') {
    const until = finite(c.until) && c.until > 0 ? Math.floor(c.until) : 0;
    return { type: 'live', label, ...(pos || {}), until };
  }
  if (!pos) return null;
  return { type: c.type, label, ...pos };
}

const CLEANERS = {
  contact,
  poll,
  event,
  sticker: () => ({ type: 'sticker' }),
  loc: place,
  sos: place,
  live: place,
};

/** The card held to its rules, or null. Call entries are local only and never accepted. */
export function cleanCard(card) {
  if (!card || typeof card !== 'object' || Array.isArray(card)) return null;
  const type = card.type;
  if (typeof type !== 'string' || !Object.prototype.hasOwnProperty.call(CLEANERS, type)) return null;
  return CLEANERS[type](card);
}

// The rules of location sharing that need no browser: distances and their texts, when a
// position goes out, how received positions and place lists are held to their bounds, when a
// person is inside a place, and the texts of location messages. Pure: `node --test` imports it.
import { clip, safeColor, fmtTime, fmtDate } from '../core/format.js';

const EARTH_R = 6371000;
const rad = (d) => (d * Math.PI) / 180;
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const str = (v) => (typeof v === 'string' ? v : '');
export const round5 = (v) => Math.round(v * 1e5) / 1e5;
export const validLatLng = (lat, lng) => finite(lat) && finite(lng) && Math.abs(lat) <= 85 && Math.abs(lng) <= 180;

/** Metres between two positions ({ lat, lng }), on a sphere (haversine). */
export function lmeters(a, b) {
  const dLat = rad(b.lat - a.lat);
  const dLng = rad(b.lng - a.lng);
  const s = Math.sin(dLat / 2) ** 2 + Math.cos(rad(a.lat)) * Math.cos(rad(b.lat)) * Math.sin(dLng / 2) ** 2;
  return 2 * EARTH_R * Math.asin(Math.min(1, Math.sqrt(s)));
}

/** "40 m", "2.5 km", "12 km". */
export function ldist(m) {
  const v = finite(m) && m > 0 ? m : 0;
  if (v < 1000) return Math.round(v / 10) * 10 + ' m';
  if (v < 10000) return (v / 1000).toFixed(1) + ' km';
  return Math.round(v / 1000) + ' km';
}

const DAY_MONTH = Object.freeze({ day: 'numeric', month: 'short' });

/** "just now", "5 min ago", "at 14:05", or "3 Mar 14:05". */
export function lago(ts, now = Date.now(), locale) {
  const age = Math.max(0, now - ts);
  if (age < 60000) return 'just now';
  if (age < 3600000) return Math.round(age / 60000) + ' min ago';
  if (age < 86400000) return 'at ' + fmtTime(ts, locale);
  return fmtDate(ts, locale, DAY_MONTH) + ' ' + fmtTime(ts, locale);
}

// ---------------------------------------------------------------- sending

export const MIN_GAP_MS = 20000;
export const SMALL_MOVE_M = 25;
export const QUIET_MS = 120000;
export const TICK_MS = 30000;
export const TICK_FORCE_MS = 110000;

/**
 * Whether a position goes out now. last: { at, lat, lng } of the last send to that chat, or
 * null. Unless forced: never within 20 s of the last send, and not for a move under 25 m
 * while the last send is younger than two minutes.
 */
export function shouldSend({ now, force, last, pos }) {
  if (!pos) return false;
  if (force || !last) return true;
  const age = now - last.at;
  if (age < MIN_GAP_MS) return false;
  return !(lmeters(last, pos) < SMALL_MOVE_M && age < QUIET_MS);
}

/** Whether the 30 s clock forces a send: nothing sent yet, or the last send is over 110 s old. */
export const tickForces = (now, last) => !last || now - last.at > TICK_FORCE_MS;

/** My position from a geolocation fix: 5 decimals, whole metres, km/h (0 when standing or unknown). */
export function posFromFix(coords, timestamp, now) {
  if (!coords || !validLatLng(coords.latitude, coords.longitude)) return null;
  const spd = finite(coords.speed) && coords.speed > 0 ? Math.round(coords.speed * 3.6) : 0;
  const ts = finite(timestamp) && timestamp > 0 ? Math.min(timestamp, now) : now;
  return {
    lat: round5(coords.latitude),
    lng: round5(coords.longitude),
    acc: finite(coords.accuracy) && coords.accuracy > 0 ? Math.round(Math.min(99999, coords.accuracy)) : 0,
    ts,
    spd: Math.min(400, spd),
  };
}

// ---------------------------------------------------------------- receiving

const bound = (v, lo, hi, def) => (finite(v) ? Math.min(hi, Math.max(lo, v)) : def);

/**
 * A received "loc" position held to its bounds, or null when its coordinates are unusable.
 * The time is never later than now; name and colour come from the object as sent.
 */
export function cleanLoc(o, now) {
  if (!o || typeof o !== 'object' || !validLatLng(o.lat, o.lng)) return null;
  const rec = {
    lat: round5(o.lat),
    lng: round5(o.lng),
    acc: Math.round(bound(o.acc, 0, 99999, 0)),
    ts: finite(o.ts) && o.ts > 0 ? Math.min(Math.floor(o.ts), now) : now,
    until: finite(o.until) && o.until > 0 ? Math.floor(o.until) : 0,
    spd: Math.round(bound(o.spd, 0, 400, 0)),
    name: clip(str(o.name).trim(), 40) || 'Guest',
    color: safeColor(o.color),
  };
  if (finite(o.bat)) rec.bat = Math.round(bound(o.bat, 0, 100, 0));
  if (o.chg === true) rec.chg = true;
  return rec;
}

export const STAY_M = 60;

/** Whether a held record is a running share (not stopped, not past its time). */
export const isLive = (rec, now) => !!rec && !rec.off && !(rec.until && rec.until <= now);

/** The start of the current stay: kept while the person shares and moved less than 60 m. */
export function sinceFor(prev, rec, now) {
  if (isLive(prev, now) && finite(prev.lat) && lmeters(prev, rec) < STAY_M) {
    return finite(prev.since) ? prev.since : prev.ts;
  }
  return rec.ts;
}

// ---------------------------------------------------------------- places

export const PLACES_MAX = 30;
export const RADII = Object.freeze([100, 150, 250, 500, 1000]);
export const R_DEFAULT = 150;

/** One place held to its bounds, or null without id, name or usable coordinates. */
export function cleanPlace(p) {
  if (!p || typeof p !== 'object') return null;
  const id = str(p.id).slice(0, 20);
  const name = clip(str(p.name).trim(), 40).trim();
  if (!id || !name || !validLatLng(p.lat, p.lng)) return null;
  const r = finite(p.r) ? Math.round(Math.min(2000, Math.max(50, p.r))) : R_DEFAULT;
  return { id, name, lat: round5(p.lat), lng: round5(p.lng), r };
}

/** A list of places held to its bounds: one entry per id (the later wins), the newest 30. */
export function cleanPlaces(list) {
  if (!Array.isArray(list)) return [];
  const byId = new Map();
  for (const p of list.slice(-200)) {
    const c = cleanPlace(p);
    if (!c) continue;
    byId.delete(c.id);
    byId.set(c.id, c);
  }
  return [...byId.values()].slice(-PLACES_MAX);
}

/** The list a received "places" brings, or null when its version is not newer than the one held. */
export function acceptPlaces(heldV, o) {
  if (!o || typeof o !== 'object' || !finite(o.v) || !(o.v > (finite(heldV) ? heldV : 0))) return null;
  return { v: o.v, list: cleanPlaces(o.list) };
}

/**
 * The version of a local change: now, but always past the held one, so a list that came with a
 * clock running ahead is still replaced everywhere by the next change made here.
 */
export const nextPlacesV = (heldV, now) => Math.max(now, (finite(heldV) ? heldV : 0) + 1);

/** Inside: within the radius plus 0.3 × the accuracy (the accuracy counted up to 150 m). */
export function insidePlace(place, pos) {
  const acc = finite(pos.acc) && pos.acc > 0 ? Math.min(150, pos.acc) : 0;
  return lmeters(place, pos) <= place.r + 0.3 * acc;
}

/** The first place of the list that contains the position, or null. */
export function placeIn(places, pos) {
  if (!pos || !Array.isArray(places)) return null;
  return places.find((p) => insidePlace(p, pos)) || null;
}

export const arriveText = (name, place) => '📍 ' + name + ' arrived at ' + place;
export const leaveText = (name, place) => '🚶 ' + name + ' left ' + place;

// ---------------------------------------------------------------- place names

const words = (v) => str(v).trim();
const distinctTwo = (parts) => [...new Set(parts.filter(Boolean))].slice(0, 2).join(', ');

/** The street or area name from an OpenStreetMap reverse-geocoding answer ("" when none). */
export function osmName(json) {
  const a = json && typeof json === 'object' && json.address && typeof json.address === 'object' ? json.address : null;
  if (!a) return '';
  const road = words(a.road) || words(a.pedestrian) || words(a.footway);
  const first = road
    ? [words(a.house_number), road].filter(Boolean).join(' ')
    : words(a.amenity) || words(a.neighbourhood) || words(a.quarter) || words(a.suburb);
  const town = words(a.city) || words(a.town) || words(a.village) || words(a.county);
  return clip(distinctTwo([first, road ? words(a.suburb) : '', town]), 120);
}

/** The place name from the second geocoder's answer: locality and city (or region). */
export function secondName(json) {
  if (!json || typeof json !== 'object') return '';
  return clip(distinctTwo([words(json.locality), words(json.city) || words(json.principalSubdivision)]), 120);
}

/** The cache key of a position: four decimals. */
export const geoKey = (lat, lng) => Number(lat).toFixed(4) + ',' + Number(lng).toFixed(4);

// ---------------------------------------------------------------- messages

/** The text after a message's heading: the place name on its own line, then the web-map link. */
export const whereText = (name, link) => (name ? name + '\n' : '') + link;

/**
 * The one-off message for a type: { text, card } (card null when there is none). pos may be
 * null only for "checkout" and "sos".
 */
export function oneOffMsg(type, pos, name, link) {
  const where = pos ? whereText(name, link) : '';
  const card = (cardType, label) => (pos ? { type: cardType, lat: pos.lat, lng: pos.lng, acc: pos.acc, label } : null);
  switch (type) {
    case 'checkin':
      return { text: '✅ Checked in: ' + where, card: card('loc', 'Checked in' + (name ? ' · ' + name : '')) };
    case 'checkout':
      return { text: '🏁 Checked out' + (pos ? ': ' + where : ''), card: card('loc', 'Checked out' + (name ? ' · ' + name : '')) };
    case 'sos':
      return { text: '🆘 SOS — I need help!\n📍 ' + (pos ? where : '(location not available)'), card: card('sos', name || '') };
    default:
      return { text: '📍 Location: ' + where, card: card('loc', name || 'Location') };
  }
}

/** What the sender of an SOS is told once it went out. */
export const sosSentText = (chatName, withPos) => 'SOS sent to ' + chatName + (withPos ? '' : ' (without your location)');

/** The message that announces a new live share. */
export function liveMsg(until, locale) {
  const when = until ? 'until ' + fmtTime(until, locale) : 'until I turn it off';
  return { text: '📍 Live location: sharing ' + when + '. Open the chat map to see it.', card: { type: 'live', until: until || 0 } };
}

export const shareToast = (until, locale) =>
  until ? 'Sharing your location until ' + fmtTime(until, locale) : 'Sharing your location until you stop';

/** The coordinates line of a location card. */
export const coordsLine = (lat, lng, acc) => lat.toFixed(5) + ', ' + lng.toFixed(5) + (acc ? ' (±' + acc + ' m)' : '');

/** The message asking a member to share. */
export const askText = (name) => '📍 ' + name + ', could you share your live location with me?';

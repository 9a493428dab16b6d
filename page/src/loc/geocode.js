// Street or area names for positions, from public reverse geocoders: cached by the position
// with four decimals, asked one at a time with a pause of 1100 ms after each look-up, as the
// free services ask of their users. A failed look-up gives "" (the caller shows coordinates).
import { geoKey, osmName, secondName, validLatLng } from './rules.js';
import { GEO, geoPut, own } from './state.js';
import { osmReverseUrl, secondReverseUrl } from './settings.js';

const PAUSE_MS = 1100;
const ASK_MS = 10000;

let queue = Promise.resolve();
const inflight = new Map(); // key → promise of the name

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function getJson(url) {
  const ctl = typeof AbortController === 'function' ? new AbortController() : null;
  const t = ctl ? setTimeout(() => ctl.abort(), ASK_MS) : null;
  try {
    const r = await fetch(url, { credentials: 'omit', signal: ctl ? ctl.signal : undefined });
    if (!r.ok) return null;
    return await r.json();
  } finally {
    clearTimeout(t);
  }
}

async function lookUp(lat, lng) {
  let name = '';
  try {
    name = osmName(await getJson(osmReverseUrl(lat, lng)));
  } catch {
    // the second service is asked instead
  }
  if (name) return name;
  try {
    name = secondName(await getJson(secondReverseUrl(lat, lng)));
  } catch {
    name = '';
  }
  return name;
}

/** The name held for a position without asking anyone, or "". */
export function knownName(p) {
  if (!p || !validLatLng(p.lat, p.lng)) return '';
  const v = own(GEO, geoKey(p.lat, p.lng));
  return typeof v === 'string' ? v : '';
}

/** The street or area name of a position ("" when none is found). */
export function placeName(p) {
  if (!p || !validLatLng(p.lat, p.lng)) return Promise.resolve('');
  const key = geoKey(p.lat, p.lng);
  const held = knownName(p);
  if (held) return Promise.resolve(held);
  if (inflight.has(key)) return inflight.get(key);
  const { lat, lng } = p;
  const job = queue
    .then(() => knownName(p) || lookUp(lat, lng))
    .then(
      (name) => {
        if (name && !knownName(p)) geoPut(key, name);
        return name || '';
      },
      () => '',
    );
  queue = job.then(() => pause(PAUSE_MS));
  inflight.set(key, job);
  job.then(() => inflight.delete(key));
  return job;
}

/** The name, or "" when it takes longer than ms. */
export function placeNameWithin(p, ms) {
  return Promise.race([placeName(p), pause(ms).then(() => '')]);
}

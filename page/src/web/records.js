// The browser's stored records and the cleaners that read them back: history (newest first,
// one entry per page, at most HISTORY_MAX), favourites, the engine choice, the private switch
// and the last address. Every stored value may be garbage from an old version or another
// hand: a cleaner never throws and gives a usable value. No DOM here: `node --test` imports it.
import { webUrl } from './address.js';
import { DEFAULT_ENGINE } from './engines.js';

export const HISTORY_MAX = 200;
export const FAVS_MAX = 48;
export const NAME_MAX = 80;
// Reading stops after this many stored entries, so a huge broken value costs little.
const READ_MAX = 1000;

/** The favourites offered until the user changes the list. */
export const DEFAULT_FAVS = Object.freeze([
  { u: 'https://www.wikipedia.org/', n: 'Wikipedia' },
  { u: 'https://www.openstreetmap.org/', n: 'OpenStreetMap' },
  { u: 'https://duckduckgo.com/', n: 'DuckDuckGo' },
  { u: 'https://archive.org/', n: 'Internet Archive' },
].map((f) => Object.freeze(f)));

/** The host as people read it: lower case, without a leading "www.". */
export function hostOf(url) {
  try {
    return new URL(url).host.replace(/^www\./i, '');
  } catch {
    return '';
  }
}

/** A name for a page whose title the app cannot read: its host, and its path when there is one. */
export function siteName(url) {
  try {
    const u = new URL(url);
    const path = u.pathname === '/' ? '' : decodeSafe(u.pathname).replace(/\/$/, '');
    return (hostOf(url) + path).slice(0, NAME_MAX);
  } catch {
    return '';
  }
}

function decodeSafe(s) {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

/** Two addresses are the same page when they differ only after "#". */
export const pageKey = (url) => String(url).split('#')[0];

const cleanName = (n, url) => {
  const s = typeof n === 'string' ? n.replace(/\s+/g, ' ').trim().slice(0, NAME_MAX) : '';
  return s || siteName(url);
};

/** One history entry { u, n, t } from a stored value, or null. */
export function cleanVisit(v) {
  if (!v || typeof v !== 'object') return null;
  const u = webUrl(v.u);
  if (!u) return null;
  const t = Number.isFinite(v.t) && v.t > 0 ? Math.floor(v.t) : 0;
  return { u, n: cleanName(v.n, u), t };
}

/** The entries of a list that have an address text; anything else given is an empty list. */
const entries = (list) => (Array.isArray(list) ? list.filter((v) => v && typeof v.u === 'string') : []);

function uniqueBy(list, max) {
  const seen = new Set();
  const out = [];
  for (const item of list) {
    const k = pageKey(item.u);
    if (seen.has(k)) continue;
    seen.add(k);
    out.push(item);
    if (out.length >= max) break;
  }
  return out;
}

/** The stored history as a clean list: newest first, one entry per page, at most HISTORY_MAX. */
export function cleanHistory(raw) {
  if (!Array.isArray(raw)) return [];
  const list = raw.slice(0, READ_MAX).map(cleanVisit).filter(Boolean);
  list.sort((a, b) => b.t - a.t); // stable: equal times keep their stored order
  return uniqueBy(list, HISTORY_MAX);
}

/**
 * The history after a visit: the page moves to the top with the new time. A visit without a
 * name keeps the one the page had (a search found again by back keeps its words).
 */
export function addVisit(list, url, name, now) {
  const rest = entries(list);
  const k = typeof url === 'string' ? pageKey(url) : null;
  const known = !name && k !== null ? rest.find((v) => pageKey(v.u) === k) : null;
  const visit = cleanVisit({ u: url, n: name || (known && known.n), t: now });
  if (!visit) return rest.slice(0, HISTORY_MAX);
  return uniqueBy([visit, ...rest], HISTORY_MAX);
}

/** The history without that page. */
export function removeVisit(list, url) {
  const k = pageKey(url);
  return entries(list).filter((v) => pageKey(v.u) !== k);
}

/** One favourite { u, n } from a stored value, or null. */
export function cleanFav(v) {
  if (!v || typeof v !== 'object') return null;
  const u = webUrl(v.u);
  return u ? { u, n: cleanName(v.n, u) } : null;
}

/**
 * The stored favourites as a clean list. A list never set (or unreadable) gives the defaults;
 * a list the user emptied stays empty.
 */
export function cleanFavs(raw) {
  if (!Array.isArray(raw)) return DEFAULT_FAVS.map((f) => ({ ...f }));
  return uniqueBy(raw.slice(0, READ_MAX).map(cleanFav).filter(Boolean), FAVS_MAX);
}

export const hasFav = (list, url) => {
  const k = pageKey(url);
  return entries(list).some((f) => pageKey(f.u) === k);
};

/** The favourites with the page added at the end (renamed when it is there already). */
export function addFav(list, url, name) {
  const fav = cleanFav({ u: url, n: name });
  const cur = entries(list);
  if (!fav) return cur;
  const k = pageKey(fav.u);
  if (cur.some((f) => pageKey(f.u) === k)) return cur.map((f) => (pageKey(f.u) === k ? { ...f, n: fav.n } : f));
  return uniqueBy([...cur, fav], FAVS_MAX);
}

export function removeFav(list, url) {
  const k = pageKey(url);
  return entries(list).filter((f) => pageKey(f.u) !== k);
}

/** The engine choice: a known id, else the default. */
export const cleanEngine = (raw, ids) => (typeof raw === 'string' && ids.includes(raw) ? raw : DEFAULT_ENGINE);

/** The private switch: on only for a stored true or 1. */
export const cleanPrivate = (raw) => raw === true || raw === 1;

/** The last address, or null. */
export const cleanLast = (raw) => webUrl(raw);

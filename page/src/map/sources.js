// The map's tile sources and the rules for falling back between them. The addresses are
// deployment values: a script that runs before the bundle may replace any of them through
// window.VQ_TILES ({ key: { name, url, max, attr } }, the url holding {z}, {x}, {y} and
// optionally {s}). No DOM here: `node --test` imports this file.

const G = typeof window !== 'undefined' ? window : globalThis;

/** Source keys in the order they are tried. */
export const MAPCHAIN = Object.freeze(['osm', 'hot', 'topo', 'sat']);

const OSM_ATTR = '© OpenStreetMap contributors';

export const DEFAULT_TILES = Object.freeze({
  osm: { name: 'Streets', url: 'https://tile.openstreetmap.org/{z}/{x}/{y}.png', max: 19, attr: OSM_ATTR },
  hot: {
    name: 'Streets (humanitarian style)',
    url: 'https://{s}.tile.openstreetmap.fr/hot/{z}/{x}/{y}.png',
    max: 19,
    attr: OSM_ATTR + ' · tiles HOT, OSM France',
  },
  topo: {
    name: 'Topographic',
    url: 'https://{s}.tile.opentopomap.org/{z}/{x}/{y}.png',
    max: 17,
    attr: OSM_ATTR + ', SRTM · © OpenTopoMap (CC-BY-SA)',
  },
  sat: {
    name: 'Satellite',
    url: 'https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}',
    max: 19,
    attr: 'Imagery © Esri, Maxar, Earthstar Geographics',
  },
});

const URL_RE = /^https?:\/\/[^\s]+$/i;
const okUrl = (u) => typeof u === 'string' && URL_RE.test(u) && ['{z}', '{x}', '{y}'].every((k) => u.includes(k));

/** The four sources, each replaced field by field where the override gives a usable value. */
export function pickTiles(over) {
  const out = {};
  for (const key of MAPCHAIN) {
    const d = DEFAULT_TILES[key];
    const o = over && typeof over === 'object' && over[key] && typeof over[key] === 'object' ? over[key] : {};
    out[key] = Object.freeze({
      key,
      name: typeof o.name === 'string' && o.name.trim() ? o.name.trim().slice(0, 60) : d.name,
      url: okUrl(o.url) ? o.url : d.url,
      max: Number.isInteger(o.max) && o.max >= 2 && o.max <= 22 ? o.max : d.max,
      attr: typeof o.attr === 'string' ? o.attr.slice(0, 200) : d.attr,
    });
  }
  return Object.freeze(out);
}

export const MAPSRC = pickTiles(G.VQ_TILES);

export const isSource = (key) => typeof key === 'string' && MAPCHAIN.includes(key);

/** The address of one tile; the sub-host a, b or c is chosen by (column + row) mod 3. */
export function tileUrl(src, z, x, y) {
  return src.url
    .replace('{s}', 'abc'[(x + y) % 3])
    .replace('{z}', String(z))
    .replace('{x}', String(x))
    .replace('{y}', String(y));
}

/** The chain starting with the chosen source, then the others in their usual order. */
export const preference = (chosen) => [chosen, ...MAPCHAIN.filter((k) => k !== chosen)];

export const FAILS_TO_SWITCH = 4;

/**
 * Failure counts per source for this session, shared by every map on the page, so a dead
 * server found by one map is not tried again by the next.
 */
export function failureBook() {
  const fails = Object.fromEntries(MAPCHAIN.map((k) => [k, 0]));
  return {
    fails,
    count: (key) => fails[key] || 0,
    /** A tile of this source failed. */
    failed(key) {
      if (isSource(key)) fails[key]++;
    },
    /** A tile of this source loaded: the source counts as working again. */
    loaded(key) {
      if (isSource(key)) fails[key] = 0;
    },
  };
}

export const sessionFails = failureBook();

/** Where a failed tile is tried once more: the source after it in the chain (wrapping). */
export function retrySource(chosen, failedKey) {
  const order = preference(chosen);
  const i = order.indexOf(failedKey);
  return order[(i + 1) % order.length];
}

/**
 * The source a map should draw from: its current one while that has failed fewer than four
 * times, else the first in preference order (from the chosen one) that has; when every source
 * has failed that often, the current one stays.
 */
export function sourceFor(chosen, current, book = sessionFails) {
  if (book.count(current) < FAILS_TO_SWITCH) return current;
  return preference(chosen).find((k) => book.count(k) < FAILS_TO_SWITCH) || current;
}

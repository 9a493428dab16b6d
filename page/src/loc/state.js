// What location keeps: the last positions per chat and person, this device's shares, who was
// inside which place, the place-name cache, the map style, and my own last position.
// Positions and place flags are written 800 ms after the last change (one timer).
import { store } from '../core/store.js';
import { isSource } from '../map/sources.js';

const K_LOCS = 'vq.locs';
const K_SHARE = 'vq.lshare';
const K_LIN = 'vq.lin';
const K_GEO = 'vq.geo';
const K_STYLE = 'vq.mapstyle';
const SAVE_MS = 800;
export const GEO_MAX = 400;

const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
// Maps keyed by texts from elsewhere (chat secrets, member ids) are read as own properties only.
export const own = (map, key) => (Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined);
export function setOwn(map, key, value) {
  Object.defineProperty(map, key, { value, enumerable: true, writable: true, configurable: true });
}

/** chat secret → { member id → position record } */
export const LOCS = obj(store.get(K_LOCS, {}));
/** chat secret → { until, since } */
export const LSHARE = obj(store.get(K_SHARE, {}));
/** chat secret | member id | place id → inside */
export const LIN = obj(store.get(K_LIN, {}));
/** position key → street or area name */
export const GEO = obj(store.get(K_GEO, {}));

/** My last position, or null. */
export let LME = null;
export function setLME(p) {
  LME = p;
}

/** chat secret → { at, lat, lng } of the last position sent there (this session). */
export const lastSent = new Map();

let saveT = null;

/** Writes positions and place flags 800 ms after the last change. */
export function saveSoon() {
  clearTimeout(saveT);
  saveT = setTimeout(() => {
    saveT = null;
    store.set(K_LOCS, LOCS);
    store.set(K_LIN, LIN);
  }, SAVE_MS);
}

export const saveShares = () => store.set(K_SHARE, LSHARE);

/** The positions held for a chat (made when missing). */
export function locsOf(secret) {
  let m = own(LOCS, secret);
  if (!m || typeof m !== 'object') {
    m = {};
    setOwn(LOCS, secret, m);
  }
  return m;
}

/** Keeps a found name; the oldest entry goes once there are more than 400. */
export function geoPut(key, name) {
  if (own(GEO, key) !== undefined) delete GEO[key];
  setOwn(GEO, key, name);
  const keys = Object.keys(GEO);
  for (let i = 0; i < keys.length - GEO_MAX; i++) delete GEO[keys[i]];
  store.set(K_GEO, GEO);
}

export const mapStyle = () => {
  const s = store.get(K_STYLE, 'osm');
  return isSource(s) ? s : 'osm';
};
export const setMapStyle = (s) => store.set(K_STYLE, s);

// Addresses of the public services location needs: the reverse geocoders and the web-map
// pages for links and directions. Deployment values: a script that runs before the bundle may
// replace them through window.VQ_GEOCODE ({ osm, second }) and window.VQ_WEBMAP
// ({ search, route }). No DOM here: `node --test` imports this file.

const G = typeof window !== 'undefined' ? window : globalThis;

export const DEFAULT_GEOCODE = Object.freeze({
  osm: 'https://nominatim.openstreetmap.org/reverse',
  second: 'https://api.bigdatacloud.net/data/reverse-geocode-client',
});

export const DEFAULT_WEBMAP = Object.freeze({
  search: 'https://www.google.com/maps/search/',
  route: 'https://www.google.com/maps/dir/',
});

const HTTP_RE = /^https?:\/\/[^\s?#]+(\?[^\s#]*)?$/i;

/** Each address of the override that is a plain http(s) address replaces the built-in one. */
export function pickUrls(defaults, over) {
  const out = { ...defaults };
  if (over && typeof over === 'object') {
    for (const k of Object.keys(defaults)) {
      const v = over[k];
      if (typeof v === 'string' && HTTP_RE.test(v.trim())) out[k] = v.trim();
    }
  }
  return Object.freeze(out);
}

export const GEOCODE = pickUrls(DEFAULT_GEOCODE, G.VQ_GEOCODE);
export const WEBMAP = pickUrls(DEFAULT_WEBMAP, G.VQ_WEBMAP);

const join = (base, query) => base + (base.includes('?') ? '&' : '?') + query;
const pair = (lat, lng) => Number(lat).toFixed(5) + ',' + Number(lng).toFixed(5);

/** The web map's search page for a position. */
export const webMapLink = (lat, lng) => join(WEBMAP.search, 'api=1&query=' + pair(lat, lng));

/** The web map's route page to a position. */
export const routeLink = (lat, lng) => join(WEBMAP.route, 'api=1&destination=' + pair(lat, lng));

/** The address asking the OpenStreetMap geocoder about a position. */
export const osmReverseUrl = (lat, lng) =>
  join(GEOCODE.osm, `format=jsonv2&zoom=18&addressdetails=1&lat=${lat}&lon=${lng}`);

/** The address asking the second geocoder. */
export const secondReverseUrl = (lat, lng) => join(GEOCODE.second, `localityLanguage=en&latitude=${lat}&longitude=${lng}`);

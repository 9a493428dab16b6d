// Web-Mercator arithmetic for 256-pixel tiles. Pure: the map widget and the tests share it.
// A view is the world-pixel centre (cx, cy) at a zoom; a world at zoom z is 256·2^z pixels wide.

export const TILE = 256;
export const MAX_LAT = 85;
export const MIN_ZOOM = 2;
const EARTH_M_PER_PX = 156543.03; // metres per pixel at the equator, zoom 0

export const worldSize = (z) => TILE * 2 ** z;
export const clampLat = (lat) => Math.max(-MAX_LAT, Math.min(MAX_LAT, lat));

/** Longitude brought into −180…180. */
export function wrapLng(lng) {
  const w = ((((lng + 180) % 360) + 360) % 360) - 180;
  return w === -180 && lng > 0 ? 180 : w;
}

/** World pixel of a position at zoom z. */
export function project(lat, lng, z) {
  const size = worldSize(z);
  const phi = (clampLat(lat) * Math.PI) / 180;
  const x = ((lng + 180) / 360) * size;
  const y = ((1 - Math.log(Math.tan(phi) + 1 / Math.cos(phi)) / Math.PI) / 2) * size;
  return { x, y };
}

/** Position of a world pixel at zoom z (longitude wrapped into −180…180). */
export function unproject(x, y, z) {
  const size = worldSize(z);
  const lng = wrapLng((x / size) * 360 - 180);
  const n = Math.PI - (2 * Math.PI * y) / size;
  const lat = (180 / Math.PI) * Math.atan(Math.sinh(n));
  return { lat: clampLat(lat), lng };
}

/** A tile column taken around the world: −1 is the last column, n the first. */
export const wrapCol = (c, z) => {
  const n = 2 ** z;
  return ((c % n) + n) % n;
};

/**
 * The tiles covering a w × h view centred on world pixel (cx, cy): columns may run past the
 * world's edge (they wrap when fetched), rows are clamped to the world.
 */
export function tileRange(cx, cy, w, h, z) {
  const n = 2 ** z;
  const left = cx - w / 2;
  const top = cy - h / 2;
  return {
    c0: Math.floor(left / TILE),
    c1: Math.floor((left + w - 1) / TILE),
    r0: Math.max(0, Math.floor(top / TILE)),
    r1: Math.min(n - 1, Math.floor((top + h - 1) / TILE)),
  };
}

/** The view centre's y kept so that the world fills the view from top to bottom where it can. */
export function clampCy(cy, h, z) {
  const size = worldSize(z);
  if (size <= h) return size / 2;
  return Math.max(h / 2, Math.min(size - h / 2, cy));
}

/** The view centre's x brought back into the world (the map wraps around). */
export const wrapCx = (cx, z) => {
  const size = worldSize(z);
  return ((cx % size) + size) % size;
};

/** Metres per screen pixel at a latitude and zoom. */
export const metersPerPixel = (lat, z) => (EARTH_M_PER_PX * Math.cos((clampLat(lat) * Math.PI) / 180)) / 2 ** z;

/** Diameter in pixels of a circle of r metres, at least 8 so a small place stays visible. */
export function circlePx(r, lat, z) {
  const d = (2 * r) / metersPerPixel(lat, z);
  return Math.max(8, Number.isFinite(d) ? d : 8);
}

/** The view centre after zooming from z to nz with the point (px, py) of a w × h view held still. */
export function zoomAround(cx, cy, z, nz, px, py, w, h) {
  const k = 2 ** (nz - z);
  const wx = cx - w / 2 + px;
  const wy = cy - h / 2 + py;
  return { cx: wx * k - px + w / 2, cy: wy * k - py + h / 2 };
}

// Slack the fit leaves free for the markers' labels and the controls.
export const FIT_PAD_X = 110;
export const FIT_PAD_Y = 150;
export const FIT_LIFT = 20;

/**
 * The view that shows every point: the highest zoom (at most maxZoom, at least minZoom) at which
 * their extent fits in the view less 110 px across and 150 px down, with the extent's middle
 * 20 px above the view's middle. Gives { lat, lng, zoom }, or null without points.
 */
export function fitView(points, w, h, maxZoom, minZoom = MIN_ZOOM) {
  const pts = (points || []).filter((p) => p && Number.isFinite(p.lat) && Number.isFinite(p.lng));
  if (!pts.length) return null;
  let zoom = minZoom;
  let box = null;
  for (let z = Math.max(minZoom, maxZoom); z >= minZoom; z--) {
    box = extent(pts, z);
    zoom = z;
    if (box.x1 - box.x0 <= w - FIT_PAD_X && box.y1 - box.y0 <= h - FIT_PAD_Y) break;
  }
  const mx = (box.x0 + box.x1) / 2;
  const my = (box.y0 + box.y1) / 2 + FIT_LIFT;
  return { ...unproject(mx, my, zoom), zoom };
}

function extent(pts, z) {
  const box = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  for (const p of pts) {
    const { x, y } = project(p.lat, p.lng, z);
    box.x0 = Math.min(box.x0, x);
    box.x1 = Math.max(box.x1, x);
    box.y0 = Math.min(box.y0, y);
    box.y1 = Math.max(box.y1, y);
  }
  return box;
}

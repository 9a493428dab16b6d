// The tile map without a browser: Web-Mercator arithmetic, the tiles a view needs, fitting a
// set of points, circle sizes, the tile sources and how the map falls back between them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  project, unproject, tileRange, wrapCol, wrapLng, clampCy, worldSize, metersPerPixel, circlePx, zoomAround, fitView,
  FIT_PAD_X, FIT_PAD_Y,
} from '../src/map/tile-math.js';
import {
  MAPCHAIN, MAPSRC, DEFAULT_TILES, pickTiles, tileUrl, preference, failureBook, retrySource, sourceFor, FAILS_TO_SWITCH,
} from '../src/map/sources.js';
import { pinchStep, wheelMayStep } from '../src/map/gestures.js';

const near = (a, b, eps, why) => assert.ok(Math.abs(a - b) <= eps, `${why}: ${a} vs ${b}`);

test('projection: known world pixels, and back again', () => {
  near(project(0, 0, 0).x, 128, 1e-9, 'x of 0,0');
  near(project(0, 0, 0).y, 128, 1e-9, 'y of 0,0');
  near(project(0, -180, 1).x, 0, 1e-9, 'west edge');
  near(project(0, 180, 1).x, 512, 1e-9, 'east edge');
  // the other common form of the projection, y = (1 − asinh(tan φ) / π) / 2 · size, agrees
  for (const [lat, z] of [[52.52, 16], [-33.9, 12], [84.9, 5], [0.001, 19]]) {
    const size = 256 * 2 ** z;
    near(project(lat, 0, z).y, ((1 - Math.asinh(Math.tan((lat * Math.PI) / 180)) / Math.PI) / 2) * size, 1e-6, 'y at ' + lat);
  }
  const b = project(52.52, 13.405, 16);
  assert.deepEqual([Math.floor(b.x / 256), Math.floor(b.y / 256)], [35208, 21492]);
  // latitude is clamped to ±85
  assert.deepEqual(project(89, 0, 3), project(85, 0, 3));
  assert.deepEqual(project(-90, 0, 3), project(-85, 0, 3));
  for (let i = 0; i < 500; i++) {
    const lat = Math.random() * 170 - 85;
    const lng = Math.random() * 360 - 180;
    const z = 2 + Math.floor(Math.random() * 18);
    const p = project(lat, lng, z);
    const back = unproject(p.x, p.y, z);
    near(back.lat, lat, 1e-7, 'lat round trip');
    near(back.lng, lng, 1e-7, 'lng round trip');
  }
  assert.equal(unproject(worldSize(2) + 10, 100, 2).lng, unproject(10, 100, 2).lng, 'a pixel past the east edge wraps');
  assert.deepEqual([wrapLng(190), wrapLng(-190), wrapLng(180), wrapLng(-180), wrapLng(540)], [-170, 170, 180, -180, 180]);
});

test('the tiles covering a view: columns run past the edges and wrap, rows stay inside the world', () => {
  const cases = [
    // [cx, cy, w, h, z] → range
    [512, 512, 256, 256, 2, { c0: 1, c1: 2, r0: 1, r1: 2 }],
    [512, 512, 255, 255, 2, { c0: 1, c1: 2, r0: 1, r1: 2 }],
    [640, 640, 256, 256, 2, { c0: 2, c1: 2, r0: 2, r1: 2 }],
    [0, 512, 800, 2000, 2, { c0: -2, c1: 1, r0: 0, r1: 3 }],
    [1024, 100, 300, 400, 2, { c0: 3, c1: 4, r0: 0, r1: 1 }],
  ];
  for (const [cx, cy, w, h, z, want] of cases) assert.deepEqual(tileRange(cx, cy, w, h, z), want, `${cx},${cy} ${w}×${h} z${z}`);
  assert.deepEqual([-1, 0, 3, 4, 5, -9].map((c) => wrapCol(c, 2)), [3, 0, 3, 0, 1, 3]);
  // the view never shows past the top or bottom of the world when the world is taller than it
  assert.equal(clampCy(0, 600, 3), 300);
  assert.equal(clampCy(1e9, 600, 3), worldSize(3) - 300);
  assert.equal(clampCy(5, 2000, 2), 512, 'a small world is centred');
});

test('circles: 156543.03 × cos(lat) / 2^z metres per pixel, at least 8 px across', () => {
  near(metersPerPixel(0, 0), 156543.03, 1e-6, 'equator, zoom 0');
  near(metersPerPixel(60, 1), 156543.03 / 4, 1e-6, '60°, zoom 1');
  near(circlePx(150, 0, 16), 300 / (156543.03 / 65536), 1e-6, '150 m at zoom 16');
  assert.equal(circlePx(50, 52, 2), 8);
  assert.equal(circlePx(NaN, 0, 10), 8);
});

test('zooming around a point keeps that point still', () => {
  for (let i = 0; i < 200; i++) {
    const z = 3 + Math.floor(Math.random() * 14);
    const nz = z + (Math.random() < 0.5 ? 1 : -1);
    const [w, h] = [800, 600];
    const [px, py] = [Math.random() * w, Math.random() * h];
    const cx = Math.random() * worldSize(z);
    const cy = Math.random() * worldSize(z);
    const before = unproject(cx - w / 2 + px, cy - h / 2 + py, z);
    const at = zoomAround(cx, cy, z, nz, px, py, w, h);
    const after = unproject(at.cx - w / 2 + px, at.cy - h / 2 + py, nz);
    near(after.lat, before.lat, 1e-7, 'lat under the pointer');
    near(after.lng, before.lng, 1e-7, 'lng under the pointer');
  }
});

test('fitting points: the highest zoom whose extent fits the view less 110 × 150 px, centred 20 px above the middle', () => {
  const [w, h] = [900, 700];
  const pts = [{ lat: 52.52, lng: 13.405 }, { lat: 52.5125, lng: 13.3901 }, { lat: 52.53, lng: 13.41 }];
  const v = fitView(pts, w, h, 16);
  const extent = (z) => {
    const ps = pts.map((p) => project(p.lat, p.lng, z));
    return { x0: Math.min(...ps.map((p) => p.x)), x1: Math.max(...ps.map((p) => p.x)), y0: Math.min(...ps.map((p) => p.y)), y1: Math.max(...ps.map((p) => p.y)) };
  };
  const fits = (z) => {
    const e = extent(z);
    return e.x1 - e.x0 <= w - FIT_PAD_X && e.y1 - e.y0 <= h - FIT_PAD_Y;
  };
  assert.ok(fits(v.zoom) && !fits(v.zoom + 1), `zoom ${v.zoom}`);
  const e = extent(v.zoom);
  const c = project(v.lat, v.lng, v.zoom);
  near(c.x, (e.x0 + e.x1) / 2, 1e-6, 'centred across');
  near(c.y, (e.y0 + e.y1) / 2 + 20, 1e-6, 'the points 20 px above the middle');
  // every point inside the view
  for (const p of pts) {
    const q = project(p.lat, p.lng, v.zoom);
    assert.ok(Math.abs(q.x - c.x) <= w / 2 && Math.abs(q.y - c.y) <= h / 2);
  }
  assert.equal(fitView([pts[0]], w, h, 16).zoom, 16, 'one point: the highest zoom allowed');
  assert.equal(fitView([{ lat: 60, lng: -170 }, { lat: -60, lng: 170 }], w, h, 16).zoom, 2, 'never below the lowest zoom');
  assert.equal(fitView([], w, h, 16), null);
  assert.equal(fitView([{ lat: NaN, lng: 1 }, null], w, h, 16), null);
});

test('tile sources: addresses by source, sub-hosts by (x + y) mod 3, overrides checked field by field (fuzzed)', () => {
  assert.deepEqual(MAPCHAIN, ['osm', 'hot', 'topo', 'sat']);
  assert.deepEqual(MAPCHAIN.map((k) => [MAPSRC[k].name, MAPSRC[k].max]), [['Streets', 19], ['Streets (humanitarian style)', 19], ['Topographic', 17], ['Satellite', 19]]);
  assert.equal(tileUrl(MAPSRC.osm, 5, 10, 12), 'https://tile.openstreetmap.org/5/10/12.png');
  assert.equal(tileUrl(MAPSRC.hot, 5, 10, 12), 'https://b.tile.openstreetmap.fr/hot/5/10/12.png');
  assert.equal(tileUrl(MAPSRC.topo, 3, 1, 1), 'https://c.tile.opentopomap.org/3/1/1.png');
  assert.equal(tileUrl(MAPSRC.sat, 7, 3, 9), 'https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/7/9/3');
  assert.equal(MAPSRC.sat.attr, 'Imagery © Esri, Maxar, Earthstar Geographics');

  const over = pickTiles({ osm: { url: 'http://127.0.0.1:8/t/{z}/{x}/{y}.png', max: 18, name: 'Local', attr: 'mine' }, hot: { url: 'ftp://x/{z}/{x}/{y}', max: 99 }, evil: { url: 'http://x/{z}/{x}/{y}' } });
  assert.deepEqual({ ...over.osm }, { key: 'osm', name: 'Local', url: 'http://127.0.0.1:8/t/{z}/{x}/{y}.png', max: 18, attr: 'mine' });
  assert.deepEqual({ ...over.hot, key: undefined }, { ...DEFAULT_TILES.hot, key: undefined });
  assert.equal(over.evil, undefined);
  assert.equal(pickTiles({ osm: { url: 'http://x/{z}/{y}.png' } }).osm.url, DEFAULT_TILES.osm.url, 'a pattern without {x} is refused');
  const JUNK = [null, 1, 'x', [], {}, { url: 5 }, { url: 'http://h/{z}/{x}/{y}', max: 1.5 }, { name: '', attr: 7 }, { url: 'https://h/{s}/{z}/{x}/{y}', max: 3 }];
  for (let i = 0; i < 500; i++) {
    const o = {};
    for (const k of [...MAPCHAIN, '__proto__']) if (Math.random() < 0.7) o[k] = JUNK[Math.floor(Math.random() * JUNK.length)];
    const got = pickTiles(Math.random() < 0.9 ? o : JUNK[i % JUNK.length]);
    for (const k of MAPCHAIN) {
      assert.ok(/^https?:\/\//.test(got[k].url) && got[k].url.includes('{z}') && Number.isInteger(got[k].max) && got[k].max >= 2 && typeof got[k].name === 'string' && got[k].name);
    }
  }
});

test('falling back: a failed tile is retried from the next source; four failures of the current source switch the map; a loaded tile resets the count', () => {
  assert.deepEqual(preference('topo'), ['topo', 'osm', 'hot', 'sat']);
  assert.deepEqual(MAPCHAIN.map((k) => retrySource('osm', k)), ['hot', 'topo', 'sat', 'osm']);
  assert.equal(retrySource('topo', 'topo'), 'osm');
  assert.equal(retrySource('topo', 'sat'), 'topo');

  const book = failureBook();
  for (let i = 1; i < FAILS_TO_SWITCH; i++) {
    book.failed('osm');
    assert.equal(sourceFor('osm', 'osm', book), 'osm', `after ${i} failures`);
  }
  book.failed('osm');
  assert.equal(sourceFor('osm', 'osm', book), 'hot', 'the fourth failure switches');
  // a loaded tile resets its source; the chosen one comes back first in preference
  book.loaded('osm');
  assert.equal(sourceFor('osm', 'osm', book), 'osm');
  // with the chosen source and the next two dead, the first working one in preference order
  for (const k of ['topo', 'osm', 'hot']) for (let i = 0; i < 4; i++) book.failed(k);
  assert.equal(sourceFor('topo', 'topo', book), 'sat');
  assert.equal(sourceFor('topo', 'hot', book), 'sat');
  // everything dead: the map stays where it is
  for (let i = 0; i < 4; i++) book.failed('sat');
  assert.equal(sourceFor('topo', 'sat', book), 'sat');
  book.failed('nonsense');
  book.loaded('__proto__');
  assert.deepEqual(Object.keys(book.fails), MAPCHAIN);
});

test('gestures: pinch in whole steps past 1.45× and below 0.69×; the wheel at most one step per 220 ms', () => {
  const cases = [[100, 100, 0], [100, 145, 0], [100, 145.1, 1], [100, 300, 1], [100, 69, 0], [100, 68.9, -1], [0, 50, 0], [NaN, 50, 0]];
  for (const [base, d, want] of cases) assert.equal(pinchStep(base, d), want, `${base} → ${d}`);
  assert.deepEqual([0, 219, 220, 1000].map(wheelMayStep), [false, false, true, true]);
});

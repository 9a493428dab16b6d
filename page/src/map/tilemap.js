// The page's own small tile map: 256-pixel Web-Mercator tiles from a chain of free tile
// servers, markers and radius circles, and the usual touch, mouse and wheel handling.
// Tile positions are kept relative to an origin tile near the view, so deep zoom levels never
// ask the layout engine for coordinates of a hundred million pixels.
import { h } from '../core/dom.js';
import {
  TILE, MIN_ZOOM, project, unproject, tileRange, wrapCol, clampCy, wrapCx, worldSize, circlePx, zoomAround, fitView,
} from './tile-math.js';
import { MAPSRC, isSource, tileUrl, sessionFails, retrySource, sourceFor } from './sources.js';
import { attachGestures } from './gestures.js';

const OLD_LAYERS = 2;
const OLD_LAYER_MS = 900;

export class TileMap {
  /**
   * opts: lat, lng, zoom (default the whole world), source (a key of MAPSRC), interactive
   * (default true), width and height (a fixed size, for maps drawn before they are shown),
   * onView() after the user moved or zoomed, onSource(key) after a switch to another source.
   */
  constructor(el, opts = {}) {
    this.el = el;
    this.opts = opts;
    this.chosen = isSource(opts.source) ? opts.source : 'osm';
    this.current = sourceFor(this.chosen, this.chosen);
    this.layers = new Map(); // zoom → { div, ox, oy, tiles: Map, dropT }
    this.markers = [];
    this.circles = [];
    this.w = 0;
    this.h = 0;
    this.z = MIN_ZOOM;
    this.cx = 0;
    this.cy = 0;
    this.dead = false;
    this.frame = 0;
    el.classList.add('tmap');
    this.tilesEl = h('div', { class: 'tmap-tiles', 'aria-hidden': 'true' });
    this.shapesEl = h('div', { class: 'tmap-shapes', 'aria-hidden': 'true' });
    this.marksEl = h('div', { class: 'tmap-marks' });
    this.attrEl = h('div', { class: 'tmap-attr' });
    el.append(this.tilesEl, this.shapesEl, this.marksEl, this.attrEl);
    this.showAttr();
    this.setView(Number.isFinite(opts.lat) ? opts.lat : 20, Number.isFinite(opts.lng) ? opts.lng : 0, Number.isFinite(opts.zoom) ? opts.zoom : MIN_ZOOM);
    if (opts.interactive !== false) {
      this.gestures = attachGestures(el, this);
      if (typeof ResizeObserver === 'function') {
        this.ro = new ResizeObserver(() => this.draw());
        this.ro.observe(el);
      }
    }
  }

  get zoom() {
    return this.z;
  }

  get maxZoom() {
    return MAPSRC[this.current].max;
  }

  clampZoom(z) {
    return Math.max(MIN_ZOOM, Math.min(this.maxZoom, Math.round(z)));
  }

  /** The position at the view's centre. */
  center() {
    return unproject(wrapCx(this.cx, this.z), this.cy, this.z);
  }

  setView(lat, lng, zoom) {
    this.z = this.clampZoom(zoom);
    const p = project(lat, lng, this.z);
    this.cx = p.x;
    this.cy = p.y;
    this.draw();
  }

  /** Moves the view by screen pixels (a drag). */
  panBy(dx, dy) {
    this.cx += dx;
    this.cy += dy;
    this.drawSoon();
  }

  /** One zoom step in (d > 0) or out around a point of the view (default: its centre). */
  zoomBy(d, px, py) {
    this.size();
    const nz = this.clampZoom(this.z + d);
    if (nz === this.z) return;
    const at = zoomAround(this.cx, this.cy, this.z, nz, px ?? this.w / 2, py ?? this.h / 2, this.w, this.h);
    this.z = nz;
    this.cx = at.cx;
    this.cy = at.cy;
    this.draw();
    if (this.opts.onView) this.opts.onView(this);
  }

  /** Shows every point, at most at maxZoom; without points nothing changes. Gives whether it moved. */
  fit(points, maxZoom = 16) {
    this.size();
    const v = fitView(points, this.w, this.h, Math.min(maxZoom, this.maxZoom));
    if (!v) return false;
    this.setView(v.lat, v.lng, v.zoom);
    return true;
  }

  /** Chooses another source; the counts of failures this session still decide what is drawn. */
  setSource(key) {
    if (!isSource(key)) return;
    this.chosen = key;
    this.useSource(sourceFor(key, key));
  }

  useSource(key) {
    this.current = key;
    for (const z of [...this.layers.keys()]) this.dropLayer(z);
    this.z = this.clampZoom(this.z);
    this.showAttr();
    this.draw();
  }

  showAttr() {
    this.attrEl.textContent = MAPSRC[this.current].attr;
  }

  /** Markers: [{ lat, lng, el }]; each element is placed with its own anchor at the point. */
  setMarkers(list) {
    this.markers = (list || []).filter((m) => m && m.el && Number.isFinite(m.lat) && Number.isFinite(m.lng));
    this.marksEl.replaceChildren(...this.markers.map((m) => {
      m.box = h('div', { class: 'tmap-mark' }, m.el);
      return m.box;
    }));
    this.place();
  }

  /** Radius circles: [{ lat, lng, r (metres), color }]. */
  setCircles(list) {
    this.circles = (list || []).filter((c) => c && Number.isFinite(c.lat) && Number.isFinite(c.lng) && c.r > 0);
    this.shapesEl.replaceChildren(...this.circles.map((c) => {
      c.box = h('div', { class: 'tmap-circle' });
      if (c.color) c.box.style.setProperty('--c', c.color);
      return c.box;
    }));
    this.place();
  }

  size() {
    this.w = this.opts.width || this.el.clientWidth;
    this.h = this.opts.height || this.el.clientHeight;
  }

  drawSoon() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw();
    });
  }

  draw() {
    if (this.dead) return;
    this.size();
    if (!this.w || !this.h) return;
    this.cy = clampCy(this.cy, this.h, this.z);
    const layer = this.layerFor(this.z);
    const { c0, c1, r0, r1 } = tileRange(this.cx, this.cy, this.w, this.h, this.z);
    for (let r = r0; r <= r1; r++) for (let c = c0; c <= c1; c++) this.tile(layer, c, r);
    // tiles well off screen go, so a long drag does not pile up images
    for (const [key, img] of layer.tiles) {
      if (img.c < c0 - 1 || img.c > c1 + 1 || img.r < r0 - 1 || img.r > r1 + 1) {
        img.remove();
        layer.tiles.delete(key);
      }
    }
    this.place();
  }

  layerFor(z) {
    let layer = this.layers.get(z);
    if (!layer) {
      layer = { z, div: h('div', { class: 'tmap-layer' }), ox: Math.floor(this.cx / TILE), oy: Math.floor(this.cy / TILE), tiles: new Map(), dropT: 0 };
      this.layers.set(z, layer);
    }
    clearTimeout(layer.dropT);
    layer.dropT = 0;
    // the current zoom on top; the others stay underneath, scaled, for a moment
    if (this.tilesEl.lastChild !== layer.div) this.tilesEl.append(layer.div);
    const others = [...this.layers.values()].filter((l) => l !== layer);
    for (const old of others) {
      if (!old.dropT) old.dropT = setTimeout(() => this.dropLayer(old.z), OLD_LAYER_MS);
    }
    for (const old of others.slice(0, Math.max(0, others.length - OLD_LAYERS))) this.dropLayer(old.z);
    return layer;
  }

  dropLayer(z) {
    const layer = this.layers.get(z);
    if (!layer) return;
    clearTimeout(layer.dropT);
    layer.div.remove();
    this.layers.delete(z);
  }

  tile(layer, c, r) {
    const key = c + ',' + r;
    if (layer.tiles.has(key)) return;
    const img = new Image();
    img.className = 'tmap-tile';
    img.alt = '';
    img.draggable = false;
    img.decoding = 'async';
    if (this.opts.lazy) img.loading = 'lazy';
    img.c = c;
    img.r = r;
    img.style.left = (c - layer.ox) * TILE + 'px';
    img.style.top = (r - layer.oy) * TILE + 'px';
    const x = wrapCol(c, layer.z);
    const load = (src) => {
      img.src = tileUrl(MAPSRC[src], layer.z, x, r);
      img.dataset.src = src;
    };
    img.onload = () => {
      sessionFails.loaded(img.dataset.src);
      img.classList.add('ok');
    };
    img.onerror = () => {
      const src = img.dataset.src;
      sessionFails.failed(src);
      if (this.dead || !img.isConnected) return;
      const next = sourceFor(this.chosen, this.current);
      if (next !== this.current) {
        this.useSource(next);
        if (this.opts.onSource) this.opts.onSource(next);
        return;
      }
      if (!img.retried) {
        img.retried = true;
        load(retrySource(this.chosen, src));
      }
    };
    load(this.current);
    layer.tiles.set(key, img);
    layer.div.append(img);
  }

  /** Puts the layers, circles and markers where the view says. */
  place() {
    if (!this.w || !this.h) return;
    const left = this.cx - this.w / 2;
    const top = this.cy - this.h / 2;
    for (const layer of this.layers.values()) {
      const s = 2 ** (this.z - layer.z);
      const tx = layer.ox * TILE * s - left;
      const ty = layer.oy * TILE * s - top;
      layer.div.style.transform = `translate(${tx}px, ${ty}px) scale(${s})`;
    }
    const size = worldSize(this.z);
    const screen = (lat, lng) => {
      const p = project(lat, lng, this.z);
      // the copy of the world nearest to the view
      let dx = p.x - this.cx;
      dx -= Math.round(dx / size) * size;
      return { x: this.w / 2 + dx, y: p.y - top };
    };
    for (const c of this.circles) {
      const p = screen(c.lat, c.lng);
      const d = circlePx(c.r, c.lat, this.z);
      c.box.style.width = c.box.style.height = d + 'px';
      c.box.style.transform = `translate(${p.x - d / 2}px, ${p.y - d / 2}px)`;
    }
    for (const m of this.markers) {
      const p = screen(m.lat, m.lng);
      m.x = p.x;
      m.y = p.y;
      m.box.style.transform = `translate(${p.x}px, ${p.y}px)`;
    }
  }

  destroy() {
    this.dead = true;
    if (this.ro) this.ro.disconnect();
    if (this.gestures) this.gestures();
    if (this.frame) cancelAnimationFrame(this.frame);
    for (const z of [...this.layers.keys()]) this.dropLayer(z);
  }
}

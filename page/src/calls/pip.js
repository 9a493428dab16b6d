// The small picture in a corner: my own camera, or theirs when the two are swapped in a
// one-to-one call. It can be dragged anywhere and settles in the nearest corner.
import { store } from '../core/store.js';
import { pipRect, nearestCorner, cornerOr } from './layout.js';

const EDGE = 4;
const DRAG_PX = 8;

const pipCorner = () => cornerOr(store.get('vq.pipc', 'br'));

/** The element shown small right now: the self view, or the peer's tile when swapped. */
function smallEl(view, c) {
  if (!view.root) return null;
  if (view.root.classList.contains('swap')) {
    const p = [...c.peers.values()][0];
    return p && p.tile ? p.tile : null;
  }
  return view.self;
}

function aspectOf(view, el) {
  const v = el === view.self ? view.selfV : el && el.querySelector('video');
  return v && v.videoWidth && v.videoHeight ? v.videoWidth / v.videoHeight : 0;
}

function clearBox(el) {
  if (!el) return;
  el.style.left = el.style.top = el.style.width = el.style.height = '';
  el.classList.remove('pip');
}

/** `view`: the call screen's elements (screen.js keeps them; only read here). */
export function placePip(view, c) {
  if (!view.root || view.call !== c) return;
  const el = smallEl(view, c);
  // whichever is not small fills its place again
  if (el !== view.self) clearBox(view.self);
  for (const p of c.peers.values()) if (p.tile && p.tile !== el) clearBox(p.tile);
  if (!el || view.root.classList.contains('alone')) return clearBox(el);
  const box = pipRect({
    vw: window.innerWidth,
    vh: window.innerHeight,
    aspect: aspectOf(view, el),
    corner: pipCorner(),
    mini: !!c.cui.mini && el === view.self,
  });
  el.classList.add('pip');
  el.style.left = box.x + 'px';
  el.style.top = box.y + 'px';
  el.style.width = box.w + 'px';
  el.style.height = box.h + 'px';
}

/** A tap on the small picture: swap in one-to-one, else shrink or grow my picture. */
function tapSmall(view, c, relayout) {
  const lay = c.cui.lay || {};
  if (lay.mode === 'one' && c.peers.size === 1) {
    c.cui.swap = !c.cui.swap;
    relayout();
  } else {
    c.cui.mini = !c.cui.mini;
  }
  placePip(view, c);
}

/**
 * Drag and tap on the self view (and on the swapped peer tile, which the root hands over).
 * `relayout` lays the tiles out again after a swap.
 */
export function wirePip(view, c, selfEl, relayout) {
  let start = null;
  const down = (e) => {
    const el = e.target.closest('.pip');
    if (!el || e.button > 0) return;
    const r = el.getBoundingClientRect();
    start = { el, x: e.clientX, y: e.clientY, ox: r.left, oy: r.top, w: r.width, h: r.height, moved: false, id: e.pointerId };
    e.stopPropagation();
  };
  const move = (e) => {
    if (!start || e.pointerId !== start.id) return;
    const dx = e.clientX - start.x;
    const dy = e.clientY - start.y;
    if (!start.moved && Math.hypot(dx, dy) < DRAG_PX) return;
    if (!start.moved) {
      start.moved = true;
      start.el.classList.add('drag');
      try {
        start.el.setPointerCapture(start.id);
      } catch {
        // the pointer is already gone
      }
    }
    const vw = window.innerWidth;
    const vh = window.innerHeight;
    start.el.style.left = Math.min(vw - start.w - EDGE, Math.max(EDGE, start.ox + dx)) + 'px';
    start.el.style.top = Math.min(vh - start.h - EDGE, Math.max(EDGE, start.oy + dy)) + 'px';
  };
  const up = (e) => {
    if (!start || e.pointerId !== start.id) return;
    const s = start;
    start = null;
    s.el.classList.remove('drag');
    if (s.moved) {
      const r = s.el.getBoundingClientRect();
      store.set('vq.pipc', nearestCorner(r.left + r.width / 2, r.top + r.height / 2, window.innerWidth, window.innerHeight));
      s.el.dataset.dragged = String(Date.now());
      placePip(view, c);
    } else if (s.el === selfEl) tapSmall(view, c, relayout);
    // a tap on the swapped peer tile reaches the tile's own handler, which swaps back
  };
  view.root.addEventListener('pointerdown', down, true);
  view.root.addEventListener('pointermove', move);
  view.root.addEventListener('pointerup', up);
  view.root.addEventListener('pointercancel', up);
  // the click that ends a drag is not a tap
  view.root.addEventListener(
    'click',
    (e) => {
      const el = e.target.closest('.pip');
      if (el && el.dataset.dragged && Date.now() - Number(el.dataset.dragged) < 400) e.stopPropagation();
    },
    true,
  );
}

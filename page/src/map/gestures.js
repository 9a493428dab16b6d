// Moving and zooming a tile map by hand: drag (after 5 px, so a tap stays a tap), two-finger
// pinch in whole zoom steps, the wheel (one step per 220 ms, around the pointer) and double click.
// Gives the function that takes the listeners off again.

const DRAG_PX = 5;
const PINCH_IN = 1.45;
const PINCH_OUT = 0.69;
const WHEEL_MS = 220;

/** The zoom step a pinch asks for at this finger distance: +1, −1 or 0. */
export function pinchStep(base, dist) {
  if (!(base > 0)) return 0;
  if (dist > base * PINCH_IN) return 1;
  if (dist < base * PINCH_OUT) return -1;
  return 0;
}

/** Whether a wheel event this long after the last step may zoom again. */
export const wheelMayStep = (since) => since >= WHEEL_MS;

export function attachGestures(el, map) {
  const pts = new Map(); // pointer id → { x, y }
  let drag = null; // { sx, sy, lx, ly, moved }
  let pinch = null; // { base }
  let lastWheel = -Infinity;
  let swallowClick = false;

  const local = (e) => {
    const r = el.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const spread = () => {
    const [a, b] = [...pts.values()];
    return { d: Math.hypot(a.x - b.x, a.y - b.y), mx: (a.x + b.x) / 2, my: (a.y + b.y) / 2 };
  };
  const moved = () => map.opts.onView && map.opts.onView(map);

  const down = (e) => {
    if (e.button !== undefined && e.button !== 0 && e.pointerType === 'mouse') return;
    pts.set(e.pointerId, local(e));
    if (pts.size === 1) {
      const p = pts.get(e.pointerId);
      drag = { sx: p.x, sy: p.y, lx: p.x, ly: p.y, moved: false };
      pinch = null;
    } else if (pts.size === 2) {
      drag = null;
      pinch = { base: spread().d };
    }
  };
  const move = (e) => {
    if (!pts.has(e.pointerId)) return;
    const p = local(e);
    pts.set(e.pointerId, p);
    if (pinch && pts.size >= 2) {
      const s = spread();
      const step = pinchStep(pinch.base, s.d);
      if (step) {
        map.zoomBy(step, s.mx, s.my);
        pinch.base = s.d;
      }
      return;
    }
    if (!drag) return;
    if (!drag.moved && Math.hypot(p.x - drag.sx, p.y - drag.sy) < DRAG_PX) return;
    if (!drag.moved) {
      drag.moved = true;
      el.classList.add('dragging');
      try {
        el.setPointerCapture(e.pointerId);
      } catch {
        // a pointer that is already gone cannot be captured
      }
    }
    map.panBy(drag.lx - p.x, drag.ly - p.y);
    drag.lx = p.x;
    drag.ly = p.y;
  };
  const up = (e) => {
    if (!pts.delete(e.pointerId)) return;
    if (drag && drag.moved) {
      swallowClick = true;
      moved();
    }
    if (pts.size < 2) pinch = null;
    if (!pts.size) {
      drag = null;
      el.classList.remove('dragging');
    }
  };
  const click = (e) => {
    // the click that ends a drag is no tap on a marker
    if (swallowClick) {
      swallowClick = false;
      e.stopPropagation();
      e.preventDefault();
    }
  };
  const wheel = (e) => {
    e.preventDefault();
    const now = performance.now();
    if (!wheelMayStep(now - lastWheel) || !e.deltaY) return;
    lastWheel = now;
    const p = local(e);
    map.zoomBy(e.deltaY < 0 ? 1 : -1, p.x, p.y);
  };
  const dbl = (e) => {
    if (e.target.closest && e.target.closest('.tmap-mark')) return;
    const p = local(e);
    map.zoomBy(1, p.x, p.y);
  };

  el.addEventListener('pointerdown', down);
  el.addEventListener('pointermove', move);
  el.addEventListener('pointerup', up);
  el.addEventListener('pointercancel', up);
  el.addEventListener('click', click, true);
  el.addEventListener('wheel', wheel, { passive: false });
  el.addEventListener('dblclick', dbl);
  return () => {
    el.removeEventListener('pointerdown', down);
    el.removeEventListener('pointermove', move);
    el.removeEventListener('pointerup', up);
    el.removeEventListener('pointercancel', up);
    el.removeEventListener('click', click, true);
    el.removeEventListener('wheel', wheel);
    el.removeEventListener('dblclick', dbl);
  };
}

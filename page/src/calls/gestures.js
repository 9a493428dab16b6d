// Horizontal swipes on the call stage: the spotlight steps to the next or previous person,
// a one-to-one call swaps the two pictures. The click that ends a swipe is swallowed.
import { stepPeer } from './layout.js';
import { layoutGrid } from './layout-dom.js';
import { placePip } from './pip.js';

const SWIPE_PX = 60;
const SWIPE_RATIO = 1.4;
const QUIET_MS = 380;

let lastGesture = 0;

/** Whether a swipe ended moments ago (its click must not count as a tap). */
export const gestureRecent = () => Date.now() - lastGesture < QUIET_MS;

/** What a swipe of dx, dy does: 1 (next), −1 (previous) or 0. */
export function swipeStep(dx, dy) {
  if (Math.abs(dx) <= SWIPE_PX || Math.abs(dx) <= SWIPE_RATIO * Math.abs(dy)) return 0;
  return dx < 0 ? 1 : -1;
}

/** `view`: the call screen's elements (screen.js keeps them; only read here). */
export function wireGestures(view, c, stage) {
  let from = null;
  stage.addEventListener('pointerdown', (e) => {
    // the filmstrip and the grid pages scroll sideways on their own
    from = e.target.closest('.c3-strip, .c3-pages, .pip, button') ? null : { x: e.clientX, y: e.clientY, id: e.pointerId };
  });
  stage.addEventListener('pointerup', (e) => {
    if (!from || e.pointerId !== from.id) return;
    const step = swipeStep(e.clientX - from.x, e.clientY - from.y);
    from = null;
    if (!step) return;
    const lay = c.cui.lay || {};
    if (lay.mode === 'spot') {
      const ids = [...c.peers.keys()].filter((id) => c.peers.get(id).tile);
      c.cui.pin = stepPeer(ids, lay.big, step);
      c.cui.anim = step > 0 ? 'next' : 'prev';
    } else if (lay.mode === 'one' && c.peers.size === 1) {
      c.cui.swap = !c.cui.swap;
    } else return;
    lastGesture = Date.now();
    layoutGrid(view, c);
    placePip(view, c);
  });
  stage.addEventListener('pointercancel', () => (from = null));
  stage.addEventListener(
    'click',
    (e) => {
      if (gestureRecent()) e.stopPropagation();
    },
    true,
  );
}

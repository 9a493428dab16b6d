// Where the popup menu goes: at the point it was opened from, kept a margin inside the window
// on every side. Pure, so the rules are checked without a browser.

/** Pixels the menu keeps free between itself and every edge of the window. */
export const MENU_EDGE = 8;

const num = (v, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const clamp = (v, lo, hi) => Math.max(lo, Math.min(v, hi));

/**
 * Places a menu of w × h pixels opened at (x, y) in a window of vw × vh pixels.
 *
 * Downward from y by default; when it does not fit there it opens upward with its foot at
 * `flipY` (default y), and when it fits neither way it is pushed just far enough to stay
 * inside. `up` prefers the upward opening (a menu above the button it belongs to).
 * Sideways it starts at x and is pushed left or right to stay inside. A menu taller or
 * wider than the window less the margins gets all there is and scrolls inside itself.
 *
 * Gives { left, top, maxWidth, maxHeight, up }: whole pixels, and whether it opens upward.
 */
export function placeMenu({ x, y, w, h, vw, vh, flipY, up = false, edge = MENU_EDGE } = {}) {
  const m = Math.max(0, num(edge, MENU_EDGE));
  const maxWidth = Math.max(0, Math.floor(num(vw) - 2 * m));
  const maxHeight = Math.max(0, Math.floor(num(vh) - 2 * m));
  const width = clamp(Math.ceil(num(w)), 0, maxWidth);
  const height = clamp(Math.ceil(num(h)), 0, maxHeight);
  const px = num(x, m);
  const py = num(y, m);
  const lowest = m + maxHeight - height; // the top at which the foot touches the bottom margin
  const fits = (top) => top >= m && top <= lowest;

  const below = { top: Math.round(py), up: false };
  const above = { top: Math.round(num(flipY, py) - height), up: true };
  const [first, second] = up ? [above, below] : [below, above];
  const pick = fits(first.top) ? first : fits(second.top) ? second : { top: clamp(first.top, m, lowest), up: first.up };

  return {
    left: clamp(Math.round(px), m, m + maxWidth - width),
    top: pick.top,
    maxWidth,
    maxHeight,
    up: pick.up,
  };
}

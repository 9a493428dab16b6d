// Where the call's tiles go, worked out from the numbers alone (no DOM), so it can be tested
// and re-run cheaply on every change of peers, pins, speaker or window size.

export const WIDE_MIN_PX = 700;

/** A landscape window at least 700 px wide. */
export const isWide = (w, h) => w >= WIDE_MIN_PX && w > h;

/** Tiles on one grid page. */
export const perPage = (wide) => (wide ? 9 : 6);

/** Columns of a grid page holding `count` tiles. */
export function gridCols(count, wide) {
  if (count <= 1) return 1;
  if (count === 2) return wide ? 2 : 1;
  if (count <= 4) return 2;
  if (count <= 6) return wide ? 3 : 2;
  return 3;
}

/**
 * The layout for the peer ids in call order.
 * mode: the user's choice ("auto", "grid", "spot"); pin and speaker: peer ids or ''.
 * Gives { mode: "one"|"grid"|"spot", pages: [{ ids, cols }], big, strip, toggle }:
 * `toggle` is the layout button's label, or '' when the button hides.
 */
export function computeLayout({ ids, wide, mode = 'auto', pin = '', speaker = '' }) {
  const n = ids.length;
  const page = perPage(wide);
  const pinned = pin && ids.includes(pin) ? pin : '';
  let kind;
  if (n <= 1) kind = 'one';
  else if (pinned || mode === 'spot' || (mode === 'auto' && n > page)) kind = 'spot';
  else kind = 'grid';

  const out = { mode: kind, pages: [], big: '', strip: [], toggle: '' };
  if (n >= 2) out.toggle = kind === 'spot' ? 'Show everyone (grid)' : 'Spotlight: one person big';
  if (kind === 'one') {
    out.big = ids[0] || '';
  } else if (kind === 'grid') {
    for (let i = 0; i < n; i += page) {
      const slice = ids.slice(i, i + page);
      out.pages.push({ ids: slice, cols: gridCols(slice.length, wide) });
    }
  } else {
    out.big = pinned || (speaker && ids.includes(speaker) ? speaker : '') || ids[0];
    out.strip = ids.filter((id) => id !== out.big);
  }
  return out;
}

/** The next peer after (step 1) or before (step −1) the current one, wrapping. */
export function stepPeer(ids, current, step) {
  if (!ids.length) return '';
  const at = Math.max(0, ids.indexOf(current));
  return ids[(at + step + ids.length) % ids.length];
}

// ---- the small self view

const SIDE = 12;
const TOP = 72;
const BOTTOM = 118;
export const MINI_PX = 64;

/** A stored corner, or "br" for anything else. */
export const cornerOr = (v) => (['tl', 'tr', 'bl', 'br'].includes(v) ? v : 'br');

/**
 * The picture's box in a vw × vh window: aspect is the picture's width / height (0 when not
 * known yet), corner one of "tl", "tr", "bl", "br".
 */
export function pipRect({ vw, vh, aspect, corner = 'br', mini = false }) {
  const wide = isWide(vw, vh);
  let w;
  let hgt;
  if (mini) {
    w = MINI_PX;
    hgt = MINI_PX;
  } else {
    const portrait = aspect > 0 && aspect < 1;
    w = portrait ? (wide ? 150 : 104) : wide ? 240 : 150;
    const a = aspect > 0 ? aspect : wide ? 16 / 9 : 4 / 3;
    hgt = Math.round(Math.min(1.9 * w, Math.max(56, w / a)));
  }
  const x = corner[1] === 'l' ? SIDE : vw - SIDE - w;
  const y = corner[0] === 't' ? TOP : Math.max(TOP, vh - BOTTOM - hgt);
  return { x, y, w, h: hgt };
}

/** The corner nearest to a point. */
export const nearestCorner = (cx, cy, vw, vh) => (cy < vh / 2 ? 't' : 'b') + (cx < vw / 2 ? 'l' : 'r');


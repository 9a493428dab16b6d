// The gallery's grid of photos and videos. Every tile is an empty button at first; only tiles
// that scroll near the view get their picture, so a chat with hundreds of photos opens at once
// and decodes only what is looked at.
import { h } from '../core/dom.js';
import { fillThumb, tileEl } from './thumbs.js';

const AHEAD = '240px'; // tiles this close below the view are filled before they show

let observer = null;

/** Stops filling tiles (the grid went away or another tab shows). */
export function stopGrid() {
  if (observer) observer.disconnect();
  observer = null;
}

/**
 * The grid for the messages `list`, filled lazily inside the scrolling element `root`.
 * `label(m)` names a tile; `onPick(m)` opens it.
 */
export function mediaGrid(list, root, label, onPick) {
  stopGrid();
  const byTile = new Map();
  const grid = h('div', { class: 'gal-grid', role: 'list' });
  for (const m of list) {
    const tile = tileEl(m, label(m), onPick);
    byTile.set(tile, m);
    grid.append(h('div', { class: 'gal-cell', role: 'listitem' }, tile));
  }
  const fill = (tile) => {
    const m = byTile.get(tile);
    byTile.delete(tile);
    if (m) fillThumb(tile, m.att);
  };
  if (typeof IntersectionObserver !== 'function') {
    // an old browser: fill them all, the bytes are on the device anyway
    for (const tile of [...byTile.keys()]) fill(tile);
    return grid;
  }
  const io = new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        io.unobserve(e.target);
        fill(e.target);
      }
    },
    { root, rootMargin: '0px 0px ' + AHEAD + ' 0px' },
  );
  observer = io;
  for (const tile of byTile.keys()) io.observe(tile);
  return grid;
}

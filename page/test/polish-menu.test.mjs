// Where the popup menu goes, as a table of window sizes, opening points and menu sizes: it
// keeps 8 px from every edge, opens upward when there is no room below, and scrolls when it
// is taller than the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { placeMenu, MENU_EDGE } from '../src/core/menu-place.js';

const PHONE = { vw: 390, vh: 844 };
const DESK = { vw: 1280, vh: 800 };

// name, window, what the caller asks for, the menu's size, where it must go
const CASES = [
  ['fits where asked', DESK, { x: 300, y: 200 }, { w: 250, h: 300 }, { left: 300, top: 200, up: false }],
  ['chat menu from the top right: pushed left off the right edge', PHONE, { x: 362 - 220, y: 56 }, { w: 250, h: 505 }, { left: 132, top: 56, up: false }],
  ['chat menu on a desktop', DESK, { x: 1270 - 220, y: 56 }, { w: 250, h: 505 }, { left: 1022, top: 56, up: false }],
  ['message menu low on a phone: opens upward, foot at the point', PHONE, { x: 366, y: 744 }, { w: 252, h: 446 }, { left: 130, top: 298, up: true }],
  ['message menu low on a desktop', DESK, { x: 1238, y: 711 }, { w: 252, h: 446 }, { left: 1020, top: 265, up: true }],
  ['flips above the line it is given', DESK, { x: 40, y: 700, flipY: 650 }, { w: 200, h: 300 }, { left: 40, top: 350, up: true }],
  ['attach menu prefers to stand above its button', PHONE, { x: 50, y: 832, up: true, flipY: 788 }, { w: 225, h: 482 }, { left: 50, top: 306, up: true }],
  ['attach menu with no room above goes below', DESK, { x: 50, y: 60, up: true, flipY: 14 }, { w: 225, h: 482 }, { left: 50, top: 60, up: false }],
  ['no room above or below: pushed up just enough', { vw: 390, vh: 500 }, { x: 10, y: 250 }, { w: 200, h: 400 }, { left: 10, top: 92, up: false }],
  ['exactly fits the bottom margin', PHONE, { x: 8, y: 436 }, { w: 200, h: 400 }, { left: 8, top: 436, up: false }],
  ['one pixel more opens upward', PHONE, { x: 8, y: 437 }, { w: 200, h: 400 }, { left: 8, top: 37, up: true }],
  ['left of the window: pushed in', DESK, { x: -50, y: 100 }, { w: 200, h: 200 }, { left: 8, top: 100, up: false }],
  ['above the window: pushed in', DESK, { x: 100, y: -40 }, { w: 200, h: 200 }, { left: 100, top: 8, up: false }],
  ['taller than the window: all the height, scrolls', { vw: 390, vh: 300 }, { x: 20, y: 150 }, { w: 250, h: 600 }, { left: 20, top: 8, maxHeight: 284 }],
  ['wider than the window: all the width', { vw: 200, vh: 600 }, { x: 100, y: 10 }, { w: 320, h: 200 }, { left: 8, top: 10, maxWidth: 184 }],
  ['fractional sizes round outward', DESK, { x: 1100.4, y: 10 }, { w: 240.2, h: 100.1 }, { left: 1031, top: 10 }],
  ['no point given: top left corner inside the margin', DESK, {}, { w: 200, h: 200 }, { left: 8, top: 8, up: false }],
];

test('menu placement: table of windows, points and menu sizes', () => {
  for (const [name, win, ask, size, want] of CASES) {
    const got = placeMenu({ ...ask, ...size, ...win });
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${name}: ${k}`);
  }
});

// Whatever it is given, a menu that fits the window ends at least 8 px inside every edge.
function inside(p, w, h, vw, vh) {
  const width = Math.min(Math.ceil(w), p.maxWidth);
  const height = Math.min(Math.ceil(h), p.maxHeight);
  return p.left >= MENU_EDGE && p.top >= MENU_EDGE && p.left + width <= vw - MENU_EDGE && p.top + height <= vh - MENU_EDGE;
}

test('every placement of the table stays 8 px inside', () => {
  for (const [name, win, ask, size] of CASES) {
    const p = placeMenu({ ...ask, ...size, ...win });
    assert.ok(inside(p, size.w, size.h, win.vw, win.vh), name);
  }
});

test('random windows, points and sizes: never throws, always inside, whole pixels', () => {
  let seed = 12345;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pick = (...xs) => xs[Math.floor(rnd() * xs.length)];
  const wild = () => pick(rnd() * 3000 - 1000, NaN, Infinity, -Infinity, undefined, null, '12', {}, 0, -0.5);
  for (let i = 0; i < 20000; i++) {
    const vw = 20 + Math.floor(rnd() * 2000);
    const vh = 20 + Math.floor(rnd() * 1400);
    const w = rnd() * 900;
    const h = rnd() * 1600;
    const x = rnd() < 0.1 ? wild() : rnd() * (vw + 400) - 200;
    const y = rnd() < 0.1 ? wild() : rnd() * (vh + 400) - 200;
    const flipY = rnd() < 0.3 ? (rnd() < 0.2 ? wild() : rnd() * vh) : undefined;
    const p = placeMenu({ x, y, w, h, vw, vh, flipY, up: rnd() < 0.3 });
    for (const k of ['left', 'top', 'maxWidth', 'maxHeight']) assert.ok(Number.isInteger(p[k]), `${k} ${p[k]}`);
    assert.ok(inside(p, w, h, vw, vh), JSON.stringify({ x, y, w, h, vw, vh, flipY, p }));
  }
  // bad input of every kind gives a place, not an error
  for (const bad of [undefined, {}, { w: 'x', h: null, vw: NaN, vh: -5 }, { vw: 0, vh: 0, w: 10, h: 10 }]) {
    const p = placeMenu(bad);
    assert.ok(Number.isFinite(p.left) && Number.isFinite(p.top), JSON.stringify(bad));
  }
});

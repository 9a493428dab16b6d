// The call screen's arithmetic: where tiles go for any number of people, window and choice;
// where the self view sits; the recorded picture's cells; the recording's type and file name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { computeLayout, gridCols, isWide, pipRect, nearestCorner, stepPeer, cornerOr } from '../src/calls/layout.js';
import { recCells, recCols, pickType, extFor, recFileName, VIDEO_TYPES, AUDIO_TYPES, REC_W, REC_H } from '../src/calls/rec-mix.js';

const ids = (n) => Array.from({ length: n }, (_, i) => 'p' + i);

test('layout kind, pages and the layout button, per count, window and choice', () => {
  const cases = [
    // n, wide, mode, pin, → kind, page sizes, toggle
    [0, true, 'auto', '', 'one', [], ''],
    [1, false, 'spot', '', 'one', [], ''],
    [2, false, 'auto', '', 'grid', [2], 'Spotlight: one person big'],
    [6, false, 'auto', '', 'grid', [6], 'Spotlight: one person big'],
    [7, false, 'auto', '', 'spot', [], 'Show everyone (grid)'],
    [7, false, 'grid', '', 'grid', [6, 1], 'Spotlight: one person big'],
    [9, true, 'auto', '', 'grid', [9], 'Spotlight: one person big'],
    [10, true, 'auto', '', 'spot', [], 'Show everyone (grid)'],
    [10, true, 'grid', '', 'grid', [9, 1], 'Spotlight: one person big'],
    [19, true, 'grid', '', 'grid', [9, 9, 1], 'Spotlight: one person big'],
    [3, true, 'spot', '', 'spot', [], 'Show everyone (grid)'],
    [3, true, 'grid', 'p2', 'spot', [], 'Show everyone (grid)'],
    [3, true, 'auto', 'gone', 'grid', [3], 'Spotlight: one person big'],
  ];
  for (const [n, wide, mode, pin, kind, pages, toggle] of cases) {
    const lay = computeLayout({ ids: ids(n), wide, mode, pin });
    const label = `${n} ${wide ? 'wide' : 'narrow'} ${mode} ${pin}`;
    assert.equal(lay.mode, kind, label);
    assert.deepEqual(lay.pages.map((p) => p.ids.length), pages, label);
    assert.equal(lay.toggle, toggle, label);
    if (kind === 'spot') assert.equal(lay.strip.length, n - 1, label);
  }
});

test('every peer is shown exactly once in every layout', () => {
  for (let n = 0; n <= 20; n++) {
    for (const wide of [true, false]) {
      for (const mode of ['auto', 'grid', 'spot']) {
        const lay = computeLayout({ ids: ids(n), wide, mode, speaker: 'p1' });
        const shown = lay.mode === 'grid' ? lay.pages.flatMap((p) => p.ids) : [lay.big, ...lay.strip].filter(Boolean);
        assert.deepEqual([...shown].sort(), ids(n).sort(), `${n} ${wide} ${mode}`);
      }
    }
  }
});

test('grid columns per tile count', () => {
  const wide = [1, 2, 2, 2, 3, 3, 3, 3, 3];
  const narrow = [1, 1, 2, 2, 2, 2, 3, 3, 3];
  for (let n = 1; n <= 9; n++) {
    assert.equal(gridCols(n, true), wide[n - 1], `${n} wide`);
    assert.equal(gridCols(n, false), narrow[n - 1], `${n} narrow`);
  }
});

test('the spotlight shows the pinned peer, else the speaker, else the first', () => {
  assert.equal(computeLayout({ ids: ids(4), wide: true, mode: 'spot', pin: 'p2', speaker: 'p3' }).big, 'p2');
  assert.equal(computeLayout({ ids: ids(4), wide: true, mode: 'spot', speaker: 'p3' }).big, 'p3');
  assert.equal(computeLayout({ ids: ids(4), wide: true, mode: 'spot', speaker: 'left' }).big, 'p0');
  assert.deepEqual([stepPeer(ids(3), 'p2', 1), stepPeer(ids(3), 'p0', -1), stepPeer(ids(3), 'p1', 1)], ['p0', 'p2', 'p2']);
});

test('a wide window is landscape and at least 700 px wide', () => {
  assert.deepEqual([isWide(700, 500), isWide(699, 400), isWide(800, 900), isWide(1280, 800)], [true, false, false, true]);
});

test('the self view: sizes by window and picture, corners, bounds', () => {
  const phone = { vw: 390, vh: 844 };
  const desk = { vw: 1280, vh: 800 };
  const cases = [
    // window, aspect, corner, mini → x, y, w, h
    [desk, 16 / 9, 'br', false, { x: 1028, y: 547, w: 240, h: 135 }],
    [desk, 0, 'tl', false, { x: 12, y: 72, w: 240, h: 135 }],
    [phone, 4 / 3, 'tr', false, { x: 228, y: 72, w: 150, h: 113 }],
    [phone, 0, 'bl', false, { x: 12, y: 613, w: 150, h: 113 }],
    [phone, 9 / 16, 'br', false, { x: 274, y: 541, w: 104, h: 185 }],
    [desk, 9 / 16, 'br', false, { x: 1118, y: 415, w: 150, h: 267 }],
    [phone, 1 / 4, 'tl', false, { x: 12, y: 72, w: 104, h: 198 }], // at most 1.9 × the width
    [desk, 8, 'tl', false, { x: 12, y: 72, w: 240, h: 56 }], // at least 56 px
    [phone, 16 / 9, 'br', true, { x: 314, y: 662, w: 64, h: 64 }],
    [{ vw: 390, vh: 200 }, 16 / 9, 'bl', false, { x: 12, y: 72, w: 150, h: 84 }], // never above 72 px
  ];
  for (const [win, aspect, corner, mini, want] of cases) {
    assert.deepEqual(pipRect({ ...win, aspect, corner, mini }), want, `${win.vw}x${win.vh} ${aspect} ${corner} ${mini}`);
  }
  assert.deepEqual(
    [nearestCorner(10, 10, 390, 844), nearestCorner(380, 10, 390, 844), nearestCorner(10, 800, 390, 844), nearestCorner(300, 500, 390, 844)],
    ['tl', 'tr', 'bl', 'br'],
  );
  assert.deepEqual([cornerOr('tl'), cornerOr('xx'), cornerOr(null)], ['tl', 'br', 'br']);
});

test('recorded picture: columns, gaps, last row centred, all inside the frame', () => {
  assert.deepEqual([1, 2, 4, 5, 9, 10, 16].map(recCols), [1, 2, 2, 3, 3, 4, 4]);
  assert.deepEqual(recCells(1), [{ x: 6, y: 6, w: 1268, h: 708 }]);
  const three = recCells(3);
  assert.deepEqual(three.slice(0, 2), [{ x: 6, y: 6, w: 631, h: 351 }, { x: 643, y: 6, w: 631, h: 351 }]);
  // the lone third person sits in the middle of the second row
  assert.equal(three[2].y, 363);
  assert.ok(Math.abs(three[2].x + three[2].w / 2 - REC_W / 2) <= 1);
  for (let n = 1; n <= 16; n++) {
    const cells = recCells(n);
    assert.equal(cells.length, n);
    for (const c of cells) assert.ok(c.x >= 6 && c.y >= 6 && c.x + c.w <= REC_W - 5 && c.y + c.h <= REC_H - 5, `${n}: ${JSON.stringify(c)}`);
    for (let i = 1; i < n; i++) {
      const a = cells[i - 1];
      const b = cells[i];
      if (a.y === b.y) assert.ok(b.x - (a.x + a.w) >= 5, `${n}: gap between ${i - 1} and ${i}`);
    }
  }
});

test('recording container: first supported in order, extension from the type used', () => {
  assert.equal(pickType(true, () => true), 'video/mp4;codecs=avc1.42E01E,mp4a.40.2');
  assert.equal(pickType(true, (t) => t.startsWith('video/webm')), 'video/webm;codecs=vp9,opus');
  assert.equal(pickType(false, (t) => t === 'audio/ogg;codecs=opus' || t === 'audio/webm'), 'audio/ogg;codecs=opus');
  assert.equal(pickType(false, () => false), '');
  assert.equal(pickType(true, () => {
    throw new Error('no');
  }), '');
  assert.equal(VIDEO_TYPES.length, 6);
  assert.equal(AUDIO_TYPES.length, 5);
  const ext = [
    ['video/mp4;codecs=vp9,opus', true, 'mp4'],
    ['audio/mp4;codecs=opus', false, 'm4a'],
    ['audio/ogg;codecs=opus', false, 'ogg'],
    ['video/webm;codecs=vp8,opus', true, 'webm'],
    ['', false, 'webm'],
  ];
  for (const [type, video, want] of ext) assert.equal(extFor(type, video), want, type);
});

test('recording file name: kind, local time with two digits, the chat name made safe', () => {
  const safeName = (s) => String(s).replace(/[\\/:*?"<>|]+/g, '_').trim() || 'file';
  const at = new Date(2024, 0, 5, 7, 3, 9);
  assert.equal(recFileName({ video: true, at, chat: 'Trip', ext: 'mp4', safeName }), 'Video call recording 2024-01-05 07.03.09 Trip.mp4');
  assert.equal(recFileName({ video: false, at, chat: 'a/b: c', ext: 'ogg', safeName }), 'Call recording 2024-01-05 07.03.09 a_b_ c.ogg');
});

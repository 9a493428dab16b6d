// Where a picture goes on a sticker: scaled so its longer side fills the 512 square, centred,
// whole pixels, never outside the square; pictures without a usable size give nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { STICKER_PX, fitBox } from '../src/camera/sticker-fit.js';

test('fitting into 512 × 512', () => {
  assert.equal(STICKER_PX, 512);
  const cases = [
    { size: [512, 512], want: { x: 0, y: 0, w: 512, h: 512 } },
    { size: [1024, 512], want: { x: 0, y: 128, w: 512, h: 256 } },
    { size: [300, 150], want: { x: 0, y: 128, w: 512, h: 256 } },
    { size: [150, 300], want: { x: 128, y: 0, w: 256, h: 512 } },
    { size: [100, 100], want: { x: 0, y: 0, w: 512, h: 512 } },
    { size: [1, 1], want: { x: 0, y: 0, w: 512, h: 512 } },
    { size: [4000, 3000], want: { x: 0, y: 64, w: 512, h: 384 } },
    { size: [1920, 1080], want: { x: 0, y: 112, w: 512, h: 288 } },
    { size: [640, 427], want: { x: 0, y: 85, w: 512, h: 342 } },
    { size: [10000, 1], want: { x: 0, y: 255, w: 512, h: 1 } },
    { size: [1, 10000], want: { x: 255, y: 0, w: 1, h: 512 } },
    { size: [513, 512], want: { x: 0, y: 0, w: 512, h: 511 } },
  ];
  for (const c of cases) assert.deepEqual(fitBox(...c.size), c.want, c.size.join(' × '));
  assert.deepEqual(fitBox(200, 100, 100), { x: 0, y: 25, w: 100, h: 50 }, 'another square');
});

test('no usable size, no place', () => {
  const cases = [[0, 10], [10, 0], [-5, 10], [NaN, 10], [10, Infinity], [undefined, 10], [null, null], ['a', 3]];
  for (const [w, h] of cases) assert.equal(fitBox(w, h), null, `${w} × ${h}`);
  assert.equal(fitBox(10, 10, 0), null);
});

test('any size lands inside the square, centred, keeping its shape', () => {
  for (let i = 0; i < 20000; i++) {
    const w = Math.random() < 0.1 ? 1 : Math.ceil(Math.random() ** 3 * 20000);
    const h = Math.random() < 0.1 ? 1 : Math.ceil(Math.random() ** 3 * 20000);
    const b = fitBox(w, h);
    const at = `${w} × ${h}`;
    for (const v of Object.values(b)) assert.ok(Number.isInteger(v), at);
    assert.ok(b.x >= 0 && b.y >= 0 && b.w >= 1 && b.h >= 1, at);
    assert.ok(b.x + b.w <= 512 && b.y + b.h <= 512, at);
    assert.equal(Math.max(b.w, b.h), 512, at);
    assert.ok(Math.abs(b.x * 2 + b.w - 512) <= 1 && Math.abs(b.y * 2 + b.h - 512) <= 1, at + ' centred');
    // the shape is kept to within the rounding of one pixel
    const scale = 512 / Math.max(w, h);
    assert.ok(Math.abs(b.w - w * scale) <= 1 && Math.abs(b.h - h * scale) <= 1, at + ' shape');
  }
});

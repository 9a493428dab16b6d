// Direct transfers, the pure parts: how a file is cut for the channel, and the progress
// lines of both sides.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DC_CHUNK } from '../src/core/constants.js';
import { blocks, slices } from '../src/xfer/chunk-plan.js';
import { READ_BLOCK, TEXT } from '../src/xfer/limits.js';
import { pctOf, receiveLine, sendingText, sendLine } from '../src/xfer/progress-text.js';
import { paintIn, setTx } from '../src/xfer/paint.js';

// Every byte of the file once, in order, in messages of at most DC_CHUNK within blocks of READ_BLOCK.
function plan(size) {
  const out = [];
  for (const [from, to] of blocks(size)) for (const [a, b] of slices(to - from)) out.push([from + a, from + b, from]);
  return out;
}

test('the chunk plan covers every file exactly: no gap, no overlap, no message over 64 KiB', () => {
  const sizes = [0, 1, DC_CHUNK - 1, DC_CHUNK, DC_CHUNK + 1, READ_BLOCK - 1, READ_BLOCK, READ_BLOCK + 1, 3 * READ_BLOCK + 12345, 921601];
  for (let i = 0; i < 20; i++) sizes.push(Math.floor(Math.random() * 5 * READ_BLOCK));
  for (const size of sizes) {
    const p = plan(size);
    let at = 0;
    for (const [a, b, block] of p) {
      assert.equal(a, at, `size ${size}: starts where the last ended`);
      assert.ok(b > a && b - a <= DC_CHUNK, `size ${size}: message of ${b - a} bytes`);
      assert.equal(block % READ_BLOCK, 0, `size ${size}: blocks start on the block grid`);
      assert.ok(b <= block + READ_BLOCK, `size ${size}: a message never crosses its block`);
      at = b;
    }
    assert.equal(at, size, `size ${size}: ends at the end`);
  }
  assert.equal(plan(READ_BLOCK).length, READ_BLOCK / DC_CHUNK);
  assert.deepEqual([...blocks(2 * READ_BLOCK + 1)].map(([a, b]) => b - a), [READ_BLOCK, READ_BLOCK, 1]);
});

test('the receiver line: connecting, then percent and sizes, then the rate after half a second', () => {
  const MB = 1048576;
  const cases = [
    [0, 10 * MB, 0, TEXT.connecting],
    [0, 10 * MB, 5000, 'Connecting to sender…'],
    [MB, 10 * MB, 100, '10% · 1.0 MB / 10.0 MB'],
    [MB, 10 * MB, 499, '10% · 1.0 MB / 10.0 MB'],
    [MB, 10 * MB, 500, '10% · 1.0 MB / 10.0 MB · 2.0 MB/s'],
    [10 * MB - 1, 10 * MB, 2000, '99% · 10.0 MB / 10.0 MB · 5.0 MB/s'],
    [10 * MB, 10 * MB, 1000, '100% · 10.0 MB / 10.0 MB · 10.0 MB/s'],
    [1536, 1048576000, 1000, '0% · 1.5 KB / 1000.0 MB · 1.5 KB/s'],
    [2 * 1073741824, 4 * 1073741824, 1000, '50% · 2.00 GB / 4.00 GB · 2.00 GB/s'],
  ];
  for (const [got, size, ms, want] of cases) assert.equal(receiveLine(got, size, ms), want, `${got}/${size} after ${ms}`);
});

test('percentages are whole, held within 0 … 100, and an empty file is complete', () => {
  const cases = [[0, 100, 0], [99, 100, 99], [1, 3, 33], [2, 3, 66], [100, 100, 100], [150, 100, 100], [-5, 100, 0], [0, 0, 100], [5, NaN, 100]];
  for (const [n, size, want] of cases) assert.equal(pctOf(n, size), want, `${n}/${size}`);
  assert.equal(sendingText(45, 100), 'sending 45%');
});

test('the sender line names every receiver in the order they asked', () => {
  const tx = new Map([['a', 'sending 45%'], ['b', 'delivered ✓'], ['c', 'stopped']]);
  const names = { a: 'Ann', b: 'Bob' };
  assert.equal(sendLine(tx, (id) => names[id] || 'Guest'), 'Ann sending 45% · Bob delivered ✓ · Guest stopped');
  assert.equal(sendLine(new Map(), () => 'x'), '');
});

test('painting: at most every 250 ms unless forced, only into widgets that exist', () => {
  const line = { textContent: '' };
  const bar = { value: 0 };
  const m = { att: { ui: { line, bar } } };
  const x = { m, got: 0, size: 4 * 1048576, t0: Date.now(), ui: 0 };
  paintIn(x);
  assert.equal(line.textContent, TEXT.connecting);
  x.got = 1048576;
  paintIn(x);
  assert.equal(line.textContent, TEXT.connecting, 'a repaint within 250 ms waits');
  paintIn(x, true);
  assert.match(line.textContent, /^25% · 1\.0 MB \/ 4\.0 MB/);
  assert.equal(bar.value, 0.25);
  // the chat is closed: no widgets, nothing to paint, nothing thrown
  m.att.ui = null;
  paintIn(x, true);
  // the sender's map fills whether or not its line is drawn
  const room = { members: new Map([['bob', { name: 'Bob' }]]) };
  const own = { att: {} };
  const out = { room, m: own, peer: 'bob', ui: 0 };
  setTx(out, 'connecting…', true);
  assert.deepEqual([...own.att.tx], [['bob', 'connecting…']]);
  own.att.uiTx = { textContent: '' };
  setTx(out, 'delivered ✓', true);
  setTx({ room, m: own, peer: 'eve', ui: 0 }, 'stopped', true);
  assert.equal(own.att.uiTx.textContent, 'Bob delivered ✓ · Guest stopped');
});

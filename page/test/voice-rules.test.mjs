// How long and how large a voice recording may grow: the byte limit a recording starts with,
// the time limit its bit rate gives, and the size check that stops it while the file fits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { INLINE_MAX, MAX_FILE } from '../src/core/constants.js';
import { VOICE_MAX_SEC, VOICE_BITS, SIZE_SPARE, voiceByteLimit, voiceMaxSec, sizeReached } from '../src/app/voice/rules.js';

test('byte limit: the file limit, or a smaller positive number given instead', () => {
  const cases = [
    [undefined, INLINE_MAX],
    [null, INLINE_MAX],
    [24000, 24000],
    ['24000', 24000],
    [24000.9, 24000],
    [0, INLINE_MAX],
    [-1, INLINE_MAX],
    ['lots', INLINE_MAX],
    [Infinity, INLINE_MAX],
    [INLINE_MAX * 2, INLINE_MAX],
  ];
  for (const [given, want] of cases) assert.equal(voiceByteLimit(INLINE_MAX, given), want, String(given));
});

test('time limit from the bit rate: about 230 s at 32 kbit/s for the inline limit, 300 s at most', () => {
  const cases = [
    [INLINE_MAX, VOICE_BITS, 225],
    [INLINE_MAX, 128000, 56],
    [INLINE_MAX, 24000, VOICE_MAX_SEC],
    [INLINE_MAX, 16000, VOICE_MAX_SEC],
    [MAX_FILE, VOICE_BITS, VOICE_MAX_SEC],
    [Infinity, VOICE_BITS, VOICE_MAX_SEC],
    [INLINE_MAX, 0, VOICE_MAX_SEC],
    [INLINE_MAX, undefined, VOICE_MAX_SEC],
    [24000, VOICE_BITS, 5],
    [100, VOICE_BITS, 0],
  ];
  for (const [limit, bits, want] of cases) {
    const sec = voiceMaxSec(limit, bits);
    assert.equal(sec, want, `${limit} bytes at ${bits} bit/s`);
    // at the nominal rate the file stays within the limit less its spare share
    if (bits > 0 && Number.isFinite(limit)) assert.ok((sec * bits) / 8 <= limit * (1 - SIZE_SPARE));
  }
});

test('size check: stops with room for the last piece, twice the largest so far, and the spare share', () => {
  const limit = INLINE_MAX;
  const edge = limit - limit * SIZE_SPARE - 2 * 4000;
  const cases = [
    [0, 0, false],
    [edge - 1, 4000, false],
    [edge, 4000, true],
    [edge - 1, 4001, true],
    [limit, 1, true],
    [10 ** 12, 10 ** 6, true],
  ];
  for (const [total, biggest, want] of cases) assert.equal(sizeReached(total, biggest, limit), want, `${total} + ${biggest}`);
  assert.equal(sizeReached(10 ** 12, 10 ** 6, Infinity), false, 'no limit, no stop');
});

// A recorder asked for `nominal` bit/s hands over a piece every half second, their sizes
// wandering around the rate it really spends, with a burst now and then. The checks run as
// the page runs them; the recorder's last piece (up to one more half second) follows a stop.
function record(nominal, spent, limit, seed) {
  let x = seed;
  const rnd = () => (x = (x * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const half = spent / 16;
  const maxSec = voiceMaxSec(limit, nominal);
  let total = 0;
  let biggest = 0;
  for (let t = 0.5; ; t += 0.5) {
    const piece = Math.round(half * (rnd() < 0.1 ? 1.6 : 0.7 + rnd() * 0.6));
    total += piece;
    biggest = Math.max(biggest, piece);
    const by = sizeReached(total, biggest, limit) ? 'size' : t >= maxSec ? 'time' : '';
    if (by) return { total: total + Math.round(half * 1.3), biggest, sec: t, maxSec, by };
  }
}

test('a recording at any rate ends within the limit, and near it when the bytes decide', () => {
  const cases = [
    // the encoder spends more than asked: the bytes decide
    [VOICE_BITS, VOICE_BITS * 1.25, INLINE_MAX, 'size'],
    [VOICE_BITS, VOICE_BITS * 1.25, 24000, 'size'],
    [VOICE_BITS, VOICE_BITS * 3, INLINE_MAX, 'size'],
    // a quiet voice spends less: the time limit comes first
    [VOICE_BITS, VOICE_BITS * 0.8, INLINE_MAX, 'time'],
    // a default recorder that keeps to the rate it tells
    [128000, 128000, INLINE_MAX, null],
  ];
  for (const [nominal, spent, limit, by] of cases) {
    for (let seed = 1; seed <= 25; seed++) {
      const r = record(nominal, spent, limit, seed);
      const what = `${spent} bit/s into ${limit} bytes, seed ${seed}`;
      assert.ok(r.total <= limit, `${what}: ${r.total} bytes`);
      if (by) assert.equal(r.by, by, what);
      // what stays unused is the spare share and the room for the last pieces
      if (r.by === 'size') assert.ok(limit - r.total <= limit * SIZE_SPARE + 3 * r.biggest, `${what}: stopped early at ${r.total}`);
      else assert.ok(r.sec >= r.maxSec, what);
    }
  }
});

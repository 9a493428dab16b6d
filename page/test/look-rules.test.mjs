// The appearance record without a browser: what the cleaner keeps and what falls back to the
// default, the accent colours that keep white text readable, and the photo's scaled size.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import {
  ACCENTS, DEFAULT_LOOK, SIZES, STYLES, WALLS, cleanLook, fitWithin, luminance, readableAccent, sizePx,
} from '../src/look/look-rules.js';

/** A small seeded generator, so a failing fuzz run can be repeated. */
function rng(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

const D = DEFAULT_LOOK;

describe('the record cleaner', () => {
  test('each field is one of its choices; anything else takes the default', () => {
    const cases = [
      // [what is stored, what the page uses]
      [null, D],
      [undefined, D],
      ['glass', D],
      [42, D],
      [true, D],
      [[{ style: 'glass' }], D],
      [{}, D],
      [{ style: 'glass', accent: '#8a6fd8', size: 'large', wall: 'dots' }, { style: 'glass', accent: '#8a6fd8', size: 'large', wall: 'dots' }],
      [{ style: 'flat' }, { ...D, style: 'flat' }],
      [{ style: 'neon', size: 'larger' }, { ...D, size: 'larger' }],
      [{ style: 'GLASS' }, D],
      [{ style: ['glass'] }, D],
      [{ size: 17 }, D],
      [{ size: 'huge', wall: 'photo' }, { ...D, wall: 'photo' }],
      [{ wall: '../../etc/passwd' }, D],
      [{ wall: 'sky ' }, D],
      [{ wall: 'toString' }, D],
      [{ wall: '__proto__' }, D],
      [{ accent: 'red' }, D],
      [{ accent: '#fff' }, D],
      [{ accent: '#12345g' }, D],
      [{ accent: '#4a9bd8; background:url(x)' }, D],
      [{ accent: ' #4a9bd8' }, D],
      [{ accent: 0x4a9bd8 }, D],
      [{ accent: '#D6548F' }, { ...D, accent: '#d6548f' }],
      [{ accent: '#ffee00' }, { ...D, accent: readableAccent('#ffee00') }],
      [{ style: 'glass', extra: 'kept out', evil: { nested: true } }, { ...D, style: 'glass' }],
    ];
    for (const [raw, want] of cases) assert.deepEqual(cleanLook(raw), want, JSON.stringify(raw));
  });

  test('the result is a fresh record with exactly the four fields, never the default itself', () => {
    const a = cleanLook(null);
    assert.notEqual(a, DEFAULT_LOOK);
    a.style = 'glass';
    assert.equal(DEFAULT_LOOK.style, 'classic', 'the default cannot be changed through a result');
    assert.deepEqual(Object.keys(cleanLook({ style: 'flat', more: 1 })).sort(), ['accent', 'size', 'style', 'wall']);
  });

  test('a record whose fields cannot be read gives the default', () => {
    const hostile = new Proxy({}, { get() { throw new Error('no'); } });
    const getter = Object.defineProperty({}, 'style', { get() { throw new Error('no'); } });
    assert.deepEqual(cleanLook(hostile), D);
    assert.deepEqual(cleanLook(getter), D);
  });

  test('cleaning twice changes nothing', () => {
    for (const raw of [{ style: 'glass', accent: '#FFEE00', size: 'small', wall: 'waves' }, { accent: '#ffffff' }, null]) {
      const once = cleanLook(raw);
      assert.deepEqual(cleanLook(once), once);
    }
  });

  test('fuzz: random values never throw and always give a record of valid choices', () => {
    const next = rng(20250106);
    const words = ['glass', 'flat', 'classic', 'small', 'larger', 'photo', 'sky', '#4a9bd8', '#ABCDEF', '', ' ', '__proto__', 'constructor'];
    const styles = new Set(STYLES.map(([s]) => s));
    const sizes = new Set(SIZES.map(([s]) => s));
    const walls = new Set(WALLS.map(([s]) => s));
    const randomValue = (depth) => {
      const r = next();
      if (r < 0.15) return words[Math.floor(next() * words.length)];
      if (r < 0.25) return '#' + Math.floor(next() * 0xffffffff).toString(16).slice(0, Math.floor(next() * 9));
      if (r < 0.35) return Math.floor(next() * 2000) - 1000;
      if (r < 0.4) return null;
      if (r < 0.45) return next() < 0.5;
      if (r < 0.55) return String.fromCharCode(...Array.from({ length: Math.floor(next() * 12) }, () => Math.floor(next() * 0xffff)));
      if (r < 0.7 && depth < 3) return Array.from({ length: Math.floor(next() * 4) }, () => randomValue(depth + 1));
      if (depth < 3) {
        const o = {};
        for (const k of ['style', 'accent', 'size', 'wall', 'x']) if (next() < 0.6) o[k] = randomValue(depth + 1);
        return o;
      }
      return undefined;
    };
    for (let i = 0; i < 5000; i++) {
      const raw = randomValue(0);
      // also as stored text: the page reads JSON back
      const fromText = (() => {
        try {
          return JSON.parse(JSON.stringify(raw) ?? 'null');
        } catch {
          return null;
        }
      })();
      for (const value of [raw, fromText]) {
        const look = cleanLook(value);
        assert.ok(styles.has(look.style) && sizes.has(look.size) && walls.has(look.wall), JSON.stringify(value));
        assert.match(look.accent, /^#[0-9a-f]{6}$/);
        assert.ok(luminance(look.accent) <= 0.3, look.accent);
      }
    }
  });
});

describe('accent colours', () => {
  test('every swatch is kept as it is: white text is readable on each', () => {
    for (const [c] of ACCENTS) {
      assert.equal(readableAccent(c), c);
      assert.ok(luminance(c) <= 0.3, c);
    }
    assert.equal(ACCENTS[0][0], DEFAULT_LOOK.accent, 'the first swatch is the page blue');
  });

  test('a pale colour deepens until white text reads on it; the hue stays', () => {
    const cases = ['#ffffff', '#ffee00', '#a0e0ff', '#f0f0f0', '#FFC0CB'];
    for (const c of cases) {
      const out = readableAccent(c);
      assert.match(out, /^#[0-9a-f]{6}$/);
      assert.ok(luminance(out) <= 0.3, `${c} → ${out}`);
      assert.ok(luminance(out) > 0.2, `${c} → ${out} is no darker than it needs to be`);
      // scaled towards black: no channel grows, and their proportions (the hue) stay
      const ch = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
      const before = ch(c.toLowerCase());
      const after = ch(out);
      const k = after[0] / before[0];
      after.forEach((v, i) => {
        assert.ok(v <= before[i], `${c} → ${out}`);
        assert.ok(Math.abs(v - before[i] * k) <= 2, `${c} → ${out} keeps its hue`);
      });
    }
    assert.equal(readableAccent('#000000'), '#000000');
  });

  test('luminance runs from black to white', () => {
    assert.equal(luminance('#000000'), 0);
    assert.ok(Math.abs(luminance('#ffffff') - 1) < 1e-9);
    assert.ok(luminance('#4a9bd8') < luminance('#dcefff'));
  });
});

describe('sizes and photos', () => {
  test('each text size has its font size; an unknown one is the normal size', () => {
    const cases = [['small', 13], ['normal', 15], ['large', 17], ['larger', 19], ['huge', 15], [undefined, 15]];
    for (const [id, px] of cases) assert.equal(sizePx(id), px, String(id));
  });

  test('a photo is scaled down to fit, never up, keeping its shape', () => {
    const cases = [
      [[4000, 3000, 2560], [2560, 1920]],
      [[3000, 4000, 2560], [1920, 2560]],
      [[800, 600, 2560], [800, 600]],
      [[2560, 2560, 2560], [2560, 2560]],
      [[10000, 10, 2560], [2560, 3]],
      [[10, 10000, 2560], [3, 2560]],
      [[0, 0, 2560], [1, 1]],
      [[NaN, 'x', 2560], [1, 1]],
      [[99999, 1, 2560], [2560, 1]],
    ];
    for (const [[w, hgt, max], [ew, eh]] of cases) assert.deepEqual(fitWithin(w, hgt, max), { width: ew, height: eh }, `${w}x${hgt}`);
  });
});

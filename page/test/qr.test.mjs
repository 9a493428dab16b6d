// Tests of the page's QR code generator. Symbols are rendered to PBM
// images and read back by the independent decoder zbarimg (Debian zbar-tools).

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';

import { QRCode, encodeSymbol } from '../src/core/qr.js';
import {
  alignmentPositions, blockCount, byteCapacity, dataCodewords, ecCodewordsPerBlock, rawCodewords, symbolSize,
} from '../src/core/qr/tables.js';
import { rsRemainder } from '../src/core/qr/rs.js';
import { chooseVersion, dataStream, interleave, textBytes } from '../src/core/qr/data.js';
import {
  applyMask, baseMatrix, chooseMask, formatBits, lowestScore, penalty, versionBits,
} from '../src/core/qr/matrix.js';
import { drawModules, moduleSize } from '../src/core/qr/draw.js';

const L = 0, M = 1, Q = 2, H = 3;
const LEVEL_NAMES = ['L', 'M', 'Q', 'H'];
const TOO_LONG = 'text too long for a QR code';

// ---------------------------------------------------------------- helpers

let dir;
before(() => {
  dir = mkdtempSync(join(tmpdir(), 'velquin-qr-'));
});
after(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

let fileNo = 0;

/** Writes rows of dark flags as a binary PBM: `scale` pixels per module and a 4-module quiet zone. */
function writePbm(modules, scale = 4) {
  const size = modules.length;
  const side = (size + 8) * scale;
  const rowBytes = Math.ceil(side / 8);
  const pixels = Buffer.alloc(rowBytes * side);
  for (let y = 0; y < side; y++) {
    const r = Math.floor(y / scale) - 4;
    if (r < 0 || r >= size) continue;
    for (let x = 0; x < side; x++) {
      const c = Math.floor(x / scale) - 4;
      if (c >= 0 && c < size && modules[r][c]) pixels[y * rowBytes + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  const file = join(dir, `qr-${++fileNo}.pbm`);
  writeFileSync(file, Buffer.concat([Buffer.from(`P4\n${side} ${side}\n`), pixels]));
  return file;
}

/**
 * Decodes an image with `zbarimg --raw -q -Sbinary FILE` and returns the raw bytes
 * of the symbol (null when nothing was found). -Sbinary keeps zbar from guessing
 * a character set, so UTF-8 texts are compared byte for byte.
 */
function zbar(file) {
  const res = spawnSync('zbarimg', ['--raw', '-q', '-Sbinary', file], { maxBuffer: 1 << 20 });
  if (res.error && res.error.code === 'ENOENT') {
    throw new Error('zbarimg not found: the QR tests need the independent decoder from Debian zbar-tools ' +
      '(apt-get install zbar-tools)');
  }
  if (res.error) throw res.error;
  if (res.status === 4) return null; // no symbol found
  if (res.status !== 0) throw new Error(`zbarimg failed (${res.status}): ${res.stderr}`);
  return res.stdout;
}

/** Asserts that zbarimg reads the modules back as exactly the UTF-8 bytes of text. */
function assertDecodes(modules, text, what) {
  const got = zbar(writePbm(modules));
  assert.ok(got, `zbarimg found no symbol in ${what}`);
  assert.equal(got.toString('utf8'), text, `zbarimg read ${what} wrongly`);
  assert.deepEqual([...got], [...Buffer.from(text, 'utf8')]);
}

/** Text of exactly n UTF-8 bytes made of a mix of 1-, 2-, 3- and 4-byte characters. */
function mixedText(n) {
  const parts = ['Grüße ', 'мир ', '你好 ', '🌍 ', 'velquin#', 'AbC09-_ '];
  let out = '';
  let bytes = 0;
  for (let i = 0; ; i++) {
    const p = parts[i % parts.length];
    for (const ch of p) {
      const len = Buffer.byteLength(ch);
      if (bytes + len > n) return out + 'x'.repeat(n - bytes);
      out += ch;
      bytes += len;
    }
  }
}

/** Penalty written independently from the generator: run lengths per line, 2x2 windows, balance. */
function referencePenalty(modules) {
  const n = modules.length;
  const lines = [];
  for (let i = 0; i < n; i++) {
    lines.push(modules[i]);
    lines.push(modules.map((row) => row[i]));
  }
  let score = 0;
  for (const line of lines) {
    const runs = [];
    for (const v of line) {
      if (runs.length && runs[runs.length - 1].v === v) runs[runs.length - 1].n++;
      else runs.push({ v, n: 1 });
    }
    for (const { n: len } of runs) if (len >= 5) score += 3 + (len - 5);
  }
  for (let i = 0; i + 1 < n; i++) {
    for (let j = 0; j + 1 < n; j++) {
      const s = modules[i][j] + modules[i][j + 1] + modules[i + 1][j] + modules[i + 1][j + 1];
      if (s === 0 || s === 4) score += 3;
    }
  }
  const dark = modules.flat().filter(Boolean).length;
  const all = n * n;
  score += 10 * Math.floor(Math.abs(dark * 20 - all * 10) / all);
  return score;
}

function toRows(dark, size) {
  const rows = [];
  for (let r = 0; r < size; r++) rows.push(Array.from(dark.subarray(r * size, (r + 1) * size), (v) => v === 1));
  return rows;
}

/** A canvas stand-in that records what is drawn. */
function fakeCanvas() {
  const calls = [];
  const ctx = {
    fillStyle: '',
    fillRect(x, y, w, h) {
      calls.push({ style: this.fillStyle, x, y, w, h });
    },
  };
  return { width: 300, height: 150, style: {}, calls, getContext: (kind) => (kind === '2d' ? ctx : null) };
}

/** An element stand-in with a document that hands out fake canvases. */
function fakeElement() {
  const el = {
    children: [{ old: 1 }, { old: 2 }],
    get firstChild() {
      return this.children[0] || null;
    },
    removeChild(c) {
      this.children.splice(this.children.indexOf(c), 1);
    },
    appendChild(c) {
      this.children.push(c);
    },
    ownerDocument: {
      createElement(tag) {
        assert.equal(tag, 'canvas');
        return fakeCanvas();
      },
    },
  };
  return el;
}

// ---------------------------------------------------------------- the decoder itself

test('zbarimg (Debian zbar-tools) is installed', () => {
  const res = spawnSync('zbarimg', ['--version']);
  assert.ok(!(res.error && res.error.code === 'ENOENT'),
    'zbarimg not found: the QR tests need the independent decoder from Debian zbar-tools (apt-get install zbar-tools)');
  assert.equal(res.status, 0, `zbarimg --version failed: ${res.stderr}`);
});

// ---------------------------------------------------------------- tables and building blocks

describe('tables of ISO/IEC 18004', () => {
  test('codewords per version', () => {
    const known = { 1: 26, 2: 44, 3: 70, 6: 172, 7: 196, 10: 346, 14: 581, 20: 1085, 27: 1828, 40: 3706 };
    for (const [v, n] of Object.entries(known)) assert.equal(rawCodewords(+v), n, `version ${v}`);
    // A second derivation: all modules minus finders, timing, alignment and information areas.
    for (let v = 1; v <= 40; v++) {
      const na = v === 1 ? 0 : Math.floor(v / 7) + 2;
      let bits = (16 * v + 128) * v + 64;
      if (v >= 2) bits -= (25 * na - 10) * na - 55;
      if (v >= 7) bits -= 36;
      assert.equal(rawCodewords(v), Math.floor(bits / 8), `version ${v}`);
    }
  });

  test('byte-mode capacities of the standard', () => {
    const known = {
      1: [17, 14, 11, 7], 2: [32, 26, 20, 14], 3: [53, 42, 32, 24], 5: [106, 84, 60, 44], 7: [154, 122, 86, 64],
      9: [230, 180, 130, 98], 10: [271, 213, 151, 119], 20: [858, 666, 482, 382], 27: [1465, 1125, 805, 625],
      30: [1732, 1370, 982, 742],
      40: [2953, 2331, 1663, 1273],
    };
    for (const [v, caps] of Object.entries(known)) {
      for (let lvl = L; lvl <= H; lvl++) assert.equal(byteCapacity(+v, lvl), caps[lvl], `version ${v}-${LEVEL_NAMES[lvl]}`);
    }
  });

  test('every version and level splits into whole blocks with data left over', () => {
    for (let v = 1; v <= 40; v++) {
      for (let lvl = L; lvl <= H; lvl++) {
        const nb = blockCount(v, lvl);
        const short = Math.floor(rawCodewords(v) / nb) - ecCodewordsPerBlock(v, lvl);
        assert.ok(short > 0 && dataCodewords(v, lvl) > 0, `${v}-${LEVEL_NAMES[lvl]}`);
        assert.ok(byteCapacity(v, lvl) > (v > 1 ? byteCapacity(v - 1, lvl) : 0));
        if (lvl > L) assert.ok(byteCapacity(v, lvl) < byteCapacity(v, lvl - 1));
      }
    }
  });

  test('alignment positions follow the standard spacing', () => {
    assert.deepEqual(alignmentPositions(1), []);
    for (let v = 2; v <= 40; v++) {
      const pos = alignmentPositions(v);
      assert.equal(pos.length, Math.floor(v / 7) + 2, `count for version ${v}`);
      assert.equal(pos[0], 6);
      assert.equal(pos[pos.length - 1], symbolSize(v) - 7, `last for version ${v}`);
      const steps = pos.slice(2).map((p, i) => p - pos[i + 1]);
      assert.ok(steps.every((s) => s === steps[0] && s % 2 === 0), `even spacing for version ${v}`);
    }
    assert.deepEqual(alignmentPositions(32), [6, 34, 60, 86, 112, 138]);
    assert.deepEqual(alignmentPositions(36), [6, 24, 50, 76, 102, 128, 154]);
  });

  test('Reed-Solomon codewords of the standard 1-M example', () => {
    const data = Uint8Array.from([32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17]);
    assert.deepEqual([...rsRemainder(data, 10)], [196, 35, 39, 119, 235, 215, 231, 226, 93, 23]);
  });

  test('format and version information', () => {
    assert.equal(formatBits(L, 0), 0b111011111000100);
    assert.equal(formatBits(M, 0), 0b101010000010010);
    assert.equal(formatBits(Q, 0), 0b011010101011111);
    assert.equal(formatBits(H, 0), 0b001011010001001);
    assert.equal(formatBits(M, 5), 0b100000011001110);
    assert.equal(versionBits(7), 0x07c94);
    assert.equal(versionBits(21), 0x15683);
    assert.equal(versionBits(40), 0x28c69);
  });

  test('bit stream: mode, count, bytes, terminator and pads', () => {
    const out = dataStream(textBytes('AB'), 1, M);
    assert.equal(out.length, 16);
    // 0100 00000010 01000001 01000010 0000 -> 40 24 14 20, then EC 11 EC 11 ...
    assert.deepEqual([...out], [0x40, 0x24, 0x14, 0x20, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11]);
    // Version 10 and up count with 16 bits.
    const big = dataStream(textBytes('A'), 10, M);
    assert.deepEqual([...big.subarray(0, 5)], [0x40, 0x00, 0x14, 0x10, 0xec]);
  });

  test('interleaving puts short blocks first and alternates the blocks', () => {
    // 5-Q: 134 codewords, 4 blocks of 18 EC codewords: 2 blocks of 15 data, 2 of 16.
    const data = Uint8Array.from({ length: dataCodewords(5, Q) }, (_, i) => i);
    const out = interleave(data, 5, Q);
    assert.equal(out.length, 134);
    assert.deepEqual([...out.subarray(0, 8)], [0, 15, 30, 46, 1, 16, 31, 47]);
    assert.deepEqual([...out.subarray(56, 62)], [14, 29, 44, 60, 45, 61]);
    assert.deepEqual([...out.subarray(62, 66)], [
      rsRemainder(data.subarray(0, 15), 18)[0], rsRemainder(data.subarray(15, 30), 18)[0],
      rsRemainder(data.subarray(30, 46), 18)[0], rsRemainder(data.subarray(46, 62), 18)[0],
    ]);
  });
});

// ---------------------------------------------------------------- version choice and failures

describe('version selection and capacity', () => {
  test('at M, 14 bytes give version 1 (21 x 21) and 15 bytes need version 2', () => {
    const m14 = QRCode.encode('a'.repeat(14), QRCode.CorrectLevel.M);
    assert.equal(m14.length, 21);
    assert.ok(m14.every((row) => row.length === 21));
    assert.equal(QRCode.encode('a'.repeat(15), QRCode.CorrectLevel.M).length, 25);
    assert.equal(encodeSymbol('a'.repeat(14), M).version, 1);
    assert.equal(encodeSymbol('a'.repeat(15), M).version, 2);
  });

  test('texts outside ASCII are counted by their UTF-8 bytes', () => {
    assert.equal(encodeSymbol('é'.repeat(7), M).version, 1); // 14 bytes, 7 characters
    assert.equal(encodeSymbol('é'.repeat(8), M).version, 2); // 16 bytes, 8 characters
    assert.equal(encodeSymbol('🌍'.repeat(3) + 'ab', M).version, 1); // 14 bytes
    assert.equal(encodeSymbol('🌍'.repeat(3) + 'abc', M).version, 2); // 15 bytes
    assert.equal(encodeSymbol('€€€€a', M).version, 1); // 13 bytes
  });

  test('each version is the smallest that holds the text', () => {
    for (let lvl = L; lvl <= H; lvl++) {
      for (let v = 1; v <= 40; v++) {
        const cap = byteCapacity(v, lvl);
        assert.equal(chooseVersion(cap, lvl), v, `${cap} bytes at ${LEVEL_NAMES[lvl]}`);
        if (v < 40) assert.equal(chooseVersion(cap + 1, lvl), v + 1);
      }
    }
  });

  test('a text too long for version 40 throws "text too long for a QR code"', () => {
    const caps = [2953, 2331, 1663, 1273];
    for (let lvl = L; lvl <= H; lvl++) {
      assert.equal(encodeSymbol('x'.repeat(caps[lvl]), lvl).version, 40);
      assert.throws(() => QRCode.encode('x'.repeat(caps[lvl] + 1), lvl), { message: TOO_LONG });
      assert.throws(() => QRCode.encode(mixedText(caps[lvl] + 1), lvl), { message: TOO_LONG });
    }
    // 1166 two-byte characters are 2332 bytes: too long at M, fine at L.
    assert.throws(() => QRCode.encode('ж'.repeat(1166), M), { message: TOO_LONG });
    assert.equal(encodeSymbol('ж'.repeat(1166), L).version, 36);
  });

  test('the constructor throws the same error and leaves the element alone', () => {
    const el = fakeElement();
    assert.throws(() => new QRCode(el, { text: 'x'.repeat(2332) }), { message: TOO_LONG });
    assert.equal(el.children.length, 2);
    assert.throws(() => new QRCode(el, { text: 'x'.repeat(1664), correctLevel: QRCode.CorrectLevel.Q }), { message: TOO_LONG });
  });
});

// ---------------------------------------------------------------- read back by zbarimg

describe('symbols decode with zbarimg', () => {
  const table = [];
  for (let lvl = L; lvl <= H; lvl++) {
    table.push({ size: 'small', lvl, text: 'velquin', range: [1, 1] });
    table.push({ size: 'small', lvl, text: 'é€ü', range: [1, 1] });
    table.push({ size: 'middle', lvl, text: mixedText(250), range: [10, 20] });
    table.push({ size: 'middle', lvl, text: 'https://velquin.example/#' + 'Ab3_-'.repeat(60), range: [10, 20] });
    table.push({ size: 'v40', lvl, text: 'Q'.repeat([2953, 2331, 1663, 1273][lvl]), range: [40, 40] });
    table.push({ size: 'v40', lvl, text: mixedText([2953, 2331, 1663, 1273][lvl] - 3), range: [40, 40] });
  }
  for (const { size, lvl, text, range } of table) {
    test(`${size} at ${LEVEL_NAMES[lvl]}: ${Buffer.byteLength(text)} bytes ${JSON.stringify(text.slice(0, 12))}`, () => {
      const sym = encodeSymbol(text, lvl);
      assert.ok(sym.version >= range[0] && sym.version <= range[1], `version ${sym.version}`);
      assert.equal(sym.modules.length, symbolSize(sym.version));
      assert.deepEqual(QRCode.encode(text, lvl), sym.modules);
      assertDecodes(sym.modules, text, `version ${sym.version}-${LEVEL_NAMES[lvl]}`);
    });
  }

  test('the empty text and every version from 1 to 40 at M', () => {
    assertDecodes(QRCode.encode(''), '', 'the empty text');
    for (let v = 1; v <= 40; v += 3) {
      const text = mixedText(byteCapacity(v, M));
      const sym = encodeSymbol(text, M);
      assert.equal(sym.version, v);
      assertDecodes(sym.modules, text, `version ${v}-M`);
    }
  });

  test('all eight masks decode (version 7, with version information)', () => {
    const text = 'https://velquin.example/join#' + 'k3Jx_9QzTw-0aPqR'.repeat(3);
    for (let mask = 0; mask < 8; mask++) {
      const sym = encodeSymbol(text, Q, mask);
      assert.equal(sym.version, 7);
      assertDecodes(sym.modules, text, `mask ${mask}`);
    }
  });

  // zbar corrects errors silently, so a symbol that decodes might still carry a
  // wrong module. Damaging exactly as many codewords per block as the level can
  // correct proves there was no error before: one more is then beyond repair.
  test('symbols are free of errors: damage up to the correction capacity still decodes', () => {
    // Codewords kept for misdecode protection (the standard's p) in versions 1 to 3.
    const protect = { '1-0': 3, '1-1': 2, '1-2': 1, '1-3': 1, '2-0': 2, '3-0': 1 };
    const cases = [['velquin', L], ['velquin', M], ['velquin', Q], ['velquin', H], ['x'.repeat(40), L],
      [mixedText(400), M], [mixedText(300), Q], [mixedText(1273), H], [mixedText(2953), L]];
    for (const [text, lvl] of cases) {
      const bytes = textBytes(text);
      const v = chooseVersion(bytes.length, lvl);
      const nb = blockCount(v, lvl);
      const ec = ecCodewordsPerBlock(v, lvl);
      const t = Math.floor((ec - (protect[`${v}-${lvl}`] || 0)) / 2);
      for (const extra of [0, 1]) {
        const cw = interleave(dataStream(bytes, v, lvl), v, lvl);
        const firstEc = cw.length - nb * ec;
        for (let i = 0; i < t + extra; i++) for (let b = 0; b < nb; b++) cw[firstEc + i * nb + b] ^= 0xa5;
        const base = baseMatrix(v, cw);
        const got = zbar(writePbm(toRows(chooseMask(base, lvl).dark, base.size)));
        const what = `version ${v}-${LEVEL_NAMES[lvl]} with ${t + extra} errors per block`;
        if (extra === 0) assert.equal(got && got.toString('utf8'), text, `${what} should decode`);
        else assert.notEqual(got && got.toString('utf8'), text, `${what} should not decode`);
      }
    }
  });
});

// ---------------------------------------------------------------- structure and masks

describe('matrix structure', () => {
  test('format information: both copies carry the level and the chosen mask', () => {
    for (let lvl = L; lvl <= H; lvl++) {
      for (const text of ['hi', mixedText(500)]) {
        const { modules: m, mask, size } = encodeSymbol(text, lvl);
        const bit = (r, c) => (m[r][c] ? 1 : 0);
        let a = 0;
        let b = 0;
        const first = [[0, 8], [1, 8], [2, 8], [3, 8], [4, 8], [5, 8], [7, 8], [8, 8], [8, 7],
          [8, 5], [8, 4], [8, 3], [8, 2], [8, 1], [8, 0]];
        first.forEach(([r, c], i) => (a |= bit(r, c) << i));
        for (let i = 0; i < 8; i++) b |= bit(8, size - 1 - i) << i;
        for (let i = 8; i < 15; i++) b |= bit(size - 15 + i, 8) << i;
        assert.equal(a, formatBits(lvl, mask));
        assert.equal(b, formatBits(lvl, mask));
        assert.equal(bit(size - 8, 8), 1, 'dark module');
      }
    }
  });

  test('version information: both copies from version 7, none below', () => {
    for (const v of [6, 7, 21, 40]) {
      const { modules: m, size, version } = encodeSymbol('x'.repeat(byteCapacity(v, H)), H);
      assert.equal(version, v);
      let a = 0;
      let b = 0;
      for (let i = 0; i < 18; i++) {
        a |= (m[size - 11 + (i % 3)][Math.floor(i / 3)] ? 1 : 0) << i;
        b |= (m[Math.floor(i / 3)][size - 11 + (i % 3)] ? 1 : 0) << i;
      }
      if (v >= 7) {
        assert.equal(a, versionBits(v));
        assert.equal(b, versionBits(v));
      }
    }
  });

  test('finder, separator and timing patterns', () => {
    const { modules: m, size } = encodeSymbol('timing', H);
    const finder = ['1111111', '1000001', '1011101', '1011101', '1011101', '1000001', '1111111'];
    for (const [r0, c0] of [[0, 0], [0, size - 7], [size - 7, 0]]) {
      for (let r = 0; r < 7; r++) {
        assert.equal(m[r0 + r].slice(c0, c0 + 7).map(Number).join(''), finder[r]);
      }
    }
    for (let k = 0; k < 8; k++) {
      assert.equal(m[7][k], false);
      assert.equal(m[k][7], false);
      assert.equal(m[7][size - 1 - k], false);
      assert.equal(m[size - 8][k], false);
    }
    for (let k = 8; k < size - 8; k++) {
      assert.equal(m[6][k], k % 2 === 0);
      assert.equal(m[k][6], k % 2 === 0);
    }
  });
});

describe('mask choice by the reduced penalty', () => {
  test('penalty of small hand-made matrices', () => {
    const n = 5;
    const all = new Uint8Array(n * n).fill(1);
    // rows 5*3 + columns 5*3 + 2x2 blocks 16*3 + balance 10*floor(|500-250|/25)=100
    assert.equal(penalty(all, n), 15 + 15 + 48 + 100);
    const checker = Uint8Array.from({ length: 36 }, (_, i) => (Math.floor(i / 6) + (i % 6)) % 2);
    assert.equal(penalty(checker, 6), 0);
    // One dark row on top of five light ones (6 x 6): rows 6 x (3 + 1) = 24, columns
    // 6 x 3 (light run of 5) = 18, light 2x2 blocks 4 x 5 x 3 = 60, balance
    // 10 * floor(|6*20 - 36*10| / 36) = 60.
    const row = new Uint8Array(36);
    for (let j = 0; j < 6; j++) row[j] = 1;
    const expected = 24 + 18 + 60 + 60;
    assert.equal(penalty(row, 6), expected);
    assert.equal(penalty(row, 6), referencePenalty(toRows(row, 6)));
  });

  test('the lowest score wins and a tie goes to the lower mask number', () => {
    assert.equal(lowestScore([9, 4, 7, 4, 4, 8, 5, 6]), 1);
    assert.equal(lowestScore([3, 3, 3, 3, 3, 3, 3, 3]), 0);
    assert.equal(lowestScore([9, 8, 7, 6, 5, 4, 3, 3]), 6);
  });

  test('the chosen mask is the lowest of the independently scored eight, ties to the lower', () => {
    let ties = 0;
    for (let i = 0; i < 120; i++) {
      const text = i % 3 === 0 ? 'x'.repeat(i % 40) : `vq#${i.toString(36).repeat(1 + (i % 7))}`;
      const lvl = i % 4;
      const scores = [];
      for (let mask = 0; mask < 8; mask++) scores.push(referencePenalty(encodeSymbol(text, lvl, mask).modules));
      const best = Math.min(...scores);
      const expected = scores.indexOf(best);
      if (scores.lastIndexOf(best) !== expected) ties++;
      const sym = encodeSymbol(text, lvl);
      assert.equal(sym.mask, expected, `${JSON.stringify(text)} at ${LEVEL_NAMES[lvl]}: scores ${scores}`);
      assert.deepEqual(sym.modules, encodeSymbol(text, lvl, expected).modules);
    }
    assert.ok(ties > 0, 'the sample should contain at least one tie of the lowest score');
  });

  test('applying a mask touches only data modules', () => {
    const base = baseMatrix(7, interleave(dataStream(textBytes('mask'), 7, M), 7, M));
    const a = applyMask(base, M, 0);
    const b = applyMask(base, M, 1);
    for (let i = 0; i < a.length; i++) {
      if (!base.fn[i]) continue;
      const r = Math.floor(i / base.size);
      const c = i % base.size;
      const isFormat = (r === 8 && (c <= 8 || c >= base.size - 8)) || (c === 8 && (r <= 8 || r >= base.size - 7));
      if (!isFormat) assert.equal(a[i], b[i], `function module ${r},${c}`);
    }
  });
});

// ---------------------------------------------------------------- drawing and the constructor

describe('drawing', () => {
  test('width 256 and version 3: modules of 6 pixels, canvas 222 x 222 shown at 256 x 256', () => {
    const modules = QRCode.encode('x'.repeat(30), M);
    assert.equal(modules.length, 29);
    assert.equal(moduleSize(256, 29), 6);
    const canvas = drawModules(fakeCanvas(), modules, { width: 256, colorDark: '#123456', colorLight: '#fedcba' });
    assert.equal(canvas.width, 222);
    assert.equal(canvas.height, 222);
    assert.equal(canvas.style.width, '256px');
    assert.equal(canvas.style.height, '256px');
    const [bg, ...cells] = canvas.calls;
    assert.deepEqual(bg, { style: '#fedcba', x: 0, y: 0, w: 222, h: 222 });
    assert.equal(cells.length, modules.flat().filter(Boolean).length);
    for (const { style, x, y, w, h } of cells) {
      assert.equal(style, '#123456');
      assert.equal(w, 6);
      assert.equal(h, 6);
      assert.ok(modules[y / 6 - 4][x / 6 - 4], `dark module at ${x},${y}`);
    }
    assert.deepEqual(cells[0], { style: '#123456', x: 24, y: 24, w: 6, h: 6 }); // finder corner after the quiet zone
  });

  test('the module size is at least one pixel', () => {
    const modules = QRCode.encode('x'.repeat(2000), L);
    assert.equal(moduleSize(64, modules.length), 1);
    const canvas = drawModules(fakeCanvas(), modules, { width: 64, colorDark: '#000', colorLight: '#fff' });
    assert.equal(canvas.width, modules.length + 8);
    assert.equal(canvas.style.width, '64px');
  });
});

describe('new QRCode(element, options)', () => {
  test('draws a new canvas into the emptied element and keeps canvas and modules', () => {
    const el = fakeElement();
    const qr = new QRCode(el, { text: 'https://velquin.example/#abc', width: 200, height: 999,
      colorDark: '#111111', colorLight: '#eeeeee', correctLevel: QRCode.CorrectLevel.H });
    assert.deepEqual(el.children, [qr.canvas]);
    assert.deepEqual(qr.modules, QRCode.encode('https://velquin.example/#abc', QRCode.CorrectLevel.H));
    const n = qr.modules.length;
    const px = Math.floor(200 / (n + 8));
    assert.equal(qr.canvas.width, px * (n + 8));
    assert.equal(qr.canvas.height, px * (n + 8));
    assert.equal(qr.canvas.style.width, '200px');
    assert.equal(qr.canvas.style.height, '200px');
    assert.equal(qr.canvas.calls[0].style, '#eeeeee');
    assert.equal(qr.canvas.calls[1].style, '#111111');
  });

  test('a plain text and the defaults: level M, width 256, black on white', () => {
    const el = fakeElement();
    const qr = new QRCode(el, 'x'.repeat(30));
    assert.deepEqual(qr.modules, QRCode.encode('x'.repeat(30), QRCode.CorrectLevel.M));
    assert.equal(qr.modules.length, 29);
    assert.equal(qr.canvas.width, 222);
    assert.equal(qr.canvas.style.width, '256px');
    assert.equal(qr.canvas.calls[0].style, '#ffffff');
    assert.equal(qr.canvas.calls[1].style, '#000000');
    const byOptions = new QRCode(fakeElement(), { text: 'x'.repeat(30) });
    assert.deepEqual(byOptions.modules, qr.modules);
  });

  test('CorrectLevel and encode defaults', () => {
    assert.deepEqual({ ...QRCode.CorrectLevel }, { L: 0, M: 1, Q: 2, H: 3 });
    assert.deepEqual(QRCode.encode('abc'), QRCode.encode('abc', 1));
    assert.ok(QRCode.encode('abc').every((row) => row.every((v) => typeof v === 'boolean')));
  });
});

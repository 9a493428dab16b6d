// The module matrix of a QR symbol: function patterns,
// format and version information, zig-zag data placement, the eight masks and
// the reduced mask penalty. Matrices are flat Uint8Arrays of size*size
// (1 = dark), row by row from the top.

import { LEVEL_FORMAT_BITS, alignmentPositions, symbolSize } from './tables.js';

/** Remainder of value * x^(degree of poly) divided by poly over GF(2), appended to value. */
function bch(value, poly) {
  const deg = 31 - Math.clz32(poly);
  let r = value << deg;
  for (let bit = 31 - Math.clz32(r); bit >= deg; bit--) {
    if (r & (1 << bit)) r ^= poly << (bit - deg);
  }
  return (value << deg) | r;
}

/** The 15 format-information bits of a level and mask, masked with 0x5412. */
export function formatBits(level, mask) {
  return bch((LEVEL_FORMAT_BITS[level] << 3) | mask, 0x537) ^ 0x5412;
}

/** The 18 version-information bits (versions 7 and up). */
export function versionBits(version) {
  return bch(version, 0x1f25);
}

/** Mask condition of mask `m` at row i, column j: true means the module is inverted. */
export function maskHit(m, i, j) {
  switch (m) {
    case 0: return (i + j) % 2 === 0;
    case 1: return i % 2 === 0;
    case 2: return j % 3 === 0;
    case 3: return (i + j) % 3 === 0;
    case 4: return (Math.floor(i / 2) + Math.floor(j / 3)) % 2 === 0;
    case 5: return ((i * j) % 2) + ((i * j) % 3) === 0;
    case 6: return (((i * j) % 2) + ((i * j) % 3)) % 2 === 0;
    case 7: return (((i + j) % 2) + ((i * j) % 3)) % 2 === 0;
    default: throw new RangeError('bad mask ' + m);
  }
}

/**
 * Builds the unmasked symbol: function patterns, reserved format areas, version
 * information and the codewords in zig-zag order. Returns { size, dark, fn }
 * where fn marks the function modules (never masked).
 */
export function baseMatrix(version, codewords) {
  const size = symbolSize(version);
  const dark = new Uint8Array(size * size);
  const fn = new Uint8Array(size * size);
  const set = (row, col, on) => {
    dark[row * size + col] = on ? 1 : 0;
    fn[row * size + col] = 1;
  };

  // Timing patterns (drawn first; finders and alignments overwrite their ends).
  for (let k = 0; k < size; k++) {
    set(6, k, k % 2 === 0);
    set(k, 6, k % 2 === 0);
  }
  // Finder patterns with their separators.
  for (const [r0, c0] of [[0, 0], [0, size - 7], [size - 7, 0]]) {
    for (let dr = -1; dr <= 7; dr++) {
      for (let dc = -1; dc <= 7; dc++) {
        const r = r0 + dr;
        const c = c0 + dc;
        if (r < 0 || r >= size || c < 0 || c >= size) continue;
        const ring = Math.max(Math.abs(dr - 3), Math.abs(dc - 3));
        set(r, c, ring !== 2 && ring !== 4);
      }
    }
  }
  // Alignment patterns, except where they would overlap the finders.
  const pos = alignmentPositions(version);
  const last = pos.length - 1;
  for (let a = 0; a <= last; a++) {
    for (let b = 0; b <= last; b++) {
      if ((a === 0 && b === 0) || (a === 0 && b === last) || (a === last && b === 0)) continue;
      for (let dr = -2; dr <= 2; dr++) {
        for (let dc = -2; dc <= 2; dc++) {
          set(pos[a] + dr, pos[b] + dc, Math.max(Math.abs(dr), Math.abs(dc)) !== 1);
        }
      }
    }
  }
  // Reserve the format areas (filled per mask) and set the dark module.
  drawFormat(dark, fn, size, 0);
  set(size - 8, 8, true);
  // Version information, two copies: bottom-left 6x3 and top-right 3x6 blocks.
  if (version >= 7) {
    const bits = versionBits(version);
    for (let i = 0; i < 18; i++) {
      const on = (bits >>> i) & 1;
      const a = size - 11 + (i % 3);
      const b = Math.floor(i / 3);
      set(a, b, on);
      set(b, a, on);
    }
  }

  // Data: column pairs from the right, skipping the vertical timing column,
  // alternately upwards and downwards; remainder bits stay light.
  const nbits = codewords.length * 8;
  let k = 0;
  let upward = true;
  for (let right = size - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    for (let v = 0; v < size; v++) {
      const row = upward ? size - 1 - v : v;
      for (let c = right; c >= right - 1; c--) {
        const idx = row * size + c;
        if (fn[idx]) continue;
        if (k < nbits) {
          dark[idx] = (codewords[k >>> 3] >>> (7 - (k & 7))) & 1;
          k++;
        }
      }
    }
    upward = !upward;
  }
  return { size, dark, fn };
}

/** Writes the 15 format bits (both copies) into the matrix and marks them as function modules. */
export function drawFormat(dark, fn, size, bits) {
  const set = (row, col, i) => {
    dark[row * size + col] = (bits >>> i) & 1;
    fn[row * size + col] = 1;
  };
  // Copy around the top-left finder: bits 0-7 down column 8 (skipping the timing
  // row), bits 8-14 leftwards along row 8 (skipping the timing column).
  for (let i = 0; i <= 5; i++) set(i, 8, i);
  set(7, 8, 6);
  set(8, 8, 7);
  set(8, 7, 8);
  for (let i = 9; i < 15; i++) set(8, 14 - i, i);
  // Second copy: bits 0-7 along row 8 from the right edge, bits 8-14 up column 8 from the bottom.
  for (let i = 0; i < 8; i++) set(8, size - 1 - i, i);
  for (let i = 8; i < 15; i++) set(size - 15 + i, 8, i);
}

/** The symbol with mask `mask` applied and the format information of level and mask drawn. */
export function applyMask(base, level, mask) {
  const { size, fn } = base;
  const dark = base.dark.slice();
  for (let i = 0; i < size; i++) {
    for (let j = 0; j < size; j++) {
      const idx = i * size + j;
      if (!fn[idx] && maskHit(mask, i, j)) dark[idx] ^= 1;
    }
  }
  drawFormat(dark, fn.slice(), size, formatBits(level, mask));
  return dark;
}

/**
 * The reduced penalty: runs of 5 or more equal modules in rows and
 * columns (3 + 1 per module beyond 5), 3 per 2x2 block of one colour, and the
 * balance term 10 * floor(|dark*20 - all*10| / all). No finder-like term.
 */
export function penalty(dark, size) {
  let score = 0;
  let darkCount = 0;
  for (let i = 0; i < size; i++) {
    let rowColour = -1;
    let rowRun = 0;
    let colColour = -1;
    let colRun = 0;
    for (let j = 0; j < size; j++) {
      const r = dark[i * size + j];
      darkCount += r;
      if (r === rowColour) {
        rowRun++;
        if (rowRun === 5) score += 3;
        else if (rowRun > 5) score++;
      } else {
        rowColour = r;
        rowRun = 1;
      }
      const c = dark[j * size + i];
      if (c === colColour) {
        colRun++;
        if (colRun === 5) score += 3;
        else if (colRun > 5) score++;
      } else {
        colColour = c;
        colRun = 1;
      }
      if (i + 1 < size && j + 1 < size) {
        const idx = i * size + j;
        const v = dark[idx];
        if (v === dark[idx + 1] && v === dark[idx + size] && v === dark[idx + size + 1]) score += 3;
      }
    }
  }
  const all = size * size;
  score += 10 * Math.floor(Math.abs(darkCount * 20 - all * 10) / all);
  return score;
}

/** Index of the lowest score; on a tie the lower index (mask number) wins. */
export function lowestScore(scores) {
  let best = 0;
  for (let m = 1; m < scores.length; m++) if (scores[m] < scores[best]) best = m;
  return best;
}

/** Tries the eight masks and returns { mask, dark, scores } for the winner. */
export function chooseMask(base, level) {
  let best = null;
  const scores = [];
  for (let m = 0; m < 8; m++) {
    const dark = applyMask(base, level, m);
    scores.push(penalty(dark, base.size));
    if (lowestScore(scores) === m) best = dark;
  }
  return { mask: lowestScore(scores), dark: best, scores };
}

// QR Code tables of ISO/IEC 18004: error correction blocks,
// alignment pattern positions, raw codeword counts and byte-mode capacity.

// Error correction levels as numbered by the page (L = 0, M = 1, Q = 2, H = 3).
export const LEVELS = Object.freeze({ L: 0, M: 1, Q: 2, H: 3 });

// Format-information bits of each level, indexed by the level number.
export const LEVEL_FORMAT_BITS = [0b01, 0b00, 0b11, 0b10];

// Error correction codewords per block, by level then version (index 0 unused;
// each row lists versions 1-20 on its first line and 21-40 on its second).
const EC_PER_BLOCK = [
  [0, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
    28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30], // L
  [0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
    26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28], // M
  [0, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
    28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30], // Q
  [0, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
    30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30], // H
];

// Number of error correction blocks, by level then version (laid out as above).
const BLOCKS = [
  [0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
    8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25], // L
  [0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
    17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49], // M
  [0, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
    23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68], // Q
  [0, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
    25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81], // H
];

// Row/column centres of the alignment patterns, by version (Annex E).
const ALIGNMENT = [
  null, [], [6, 18], [6, 22], [6, 26], [6, 30], [6, 34],
  [6, 22, 38], [6, 24, 42], [6, 26, 46], [6, 28, 50], [6, 30, 54], [6, 32, 58], [6, 34, 62],
  [6, 26, 46, 66], [6, 26, 48, 70], [6, 26, 50, 74], [6, 30, 54, 78], [6, 30, 56, 82],
  [6, 30, 58, 86], [6, 34, 62, 90],
  [6, 28, 50, 72, 94], [6, 26, 50, 74, 98], [6, 30, 54, 78, 102], [6, 28, 54, 80, 106],
  [6, 32, 58, 84, 110], [6, 30, 58, 86, 114], [6, 34, 62, 90, 118],
  [6, 26, 50, 74, 98, 122], [6, 30, 54, 78, 102, 126], [6, 26, 52, 78, 104, 130],
  [6, 30, 56, 82, 108, 134], [6, 34, 60, 86, 112, 138], [6, 30, 58, 86, 114, 142],
  [6, 34, 62, 90, 118, 146],
  [6, 30, 54, 78, 102, 126, 150], [6, 24, 50, 76, 102, 128, 154], [6, 28, 54, 80, 106, 132, 158],
  [6, 32, 58, 84, 110, 136, 162], [6, 26, 54, 82, 110, 138, 166], [6, 30, 58, 86, 114, 142, 170],
];

export const MIN_VERSION = 1;
export const MAX_VERSION = 40;

/** Side of the symbol in modules. */
export function symbolSize(version) {
  return version * 4 + 17;
}

/** Alignment pattern centre coordinates (a fresh array). */
export function alignmentPositions(version) {
  return ALIGNMENT[version].slice();
}

/**
 * Codewords of the symbol: all modules minus the function patterns (finders with
 * separators and format information, timing, alignment, from version 7 version
 * information), in whole bytes; the remainder bits are left over.
 */
export function rawCodewords(version) {
  const size = symbolSize(version);
  let bits = size * size;
  bits -= 3 * 64; // three finders with separators (8 x 8 each)
  bits -= 31; // two copies of format information (15 bits each) and the dark module
  bits -= 2 * (size - 16); // timing patterns between the separators
  const n = ALIGNMENT[version].length;
  if (n > 0) {
    // n*n positions minus the three that overlap finders; those on the timing
    // lines share 5 modules with them (2 * (n - 2) patterns).
    bits -= (n * n - 3) * 25 - 2 * (n - 2) * 5;
  }
  if (version >= 7) bits -= 36; // two copies of version information (18 bits each)
  return Math.floor(bits / 8);
}

/** Error correction codewords in each block. */
export function ecCodewordsPerBlock(version, level) {
  return EC_PER_BLOCK[level][version];
}

/** Number of error correction blocks. */
export function blockCount(version, level) {
  return BLOCKS[level][version];
}

/** Data codewords of a symbol (all codewords minus error correction). */
export function dataCodewords(version, level) {
  return rawCodewords(version) - EC_PER_BLOCK[level][version] * BLOCKS[level][version];
}

/** Width of the byte-mode character count: 8 bits up to version 9, 16 above. */
export function countBits(version) {
  return version <= 9 ? 8 : 16;
}

/** Bytes a byte-mode symbol of this version and level can carry. */
export function byteCapacity(version, level) {
  return Math.floor((dataCodewords(version, level) * 8 - 4 - countBits(version)) / 8);
}

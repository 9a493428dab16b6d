// Byte-mode data of a QR symbol: UTF-8 bytes, version choice, the padded bit
// stream and its split into Reed-Solomon blocks, interleaved.

import {
  MIN_VERSION, MAX_VERSION, blockCount, countBits, dataCodewords, ecCodewordsPerBlock, rawCodewords,
} from './tables.js';
import { rsRemainder } from './rs.js';

export const TOO_LONG = 'text too long for a QR code';

const utf8 = new TextEncoder();

/** UTF-8 bytes of a text. */
export function textBytes(text) {
  return utf8.encode(String(text));
}

/**
 * Smallest version whose data capacity at the level holds the mode indicator,
 * the count and 8 bits per byte; throws TOO_LONG when none does.
 */
export function chooseVersion(byteCount, level) {
  for (let v = MIN_VERSION; v <= MAX_VERSION; v++) {
    if (4 + countBits(v) + 8 * byteCount <= dataCodewords(v, level) * 8) return v;
  }
  throw new Error(TOO_LONG);
}

/** Data codewords: mode 0100, count, bytes, terminator, bit padding, 0xEC/0x11 pads. */
export function dataStream(bytes, version, level) {
  const capacity = dataCodewords(version, level);
  const out = new Uint8Array(capacity);
  let acc = 0; // pending bits, at most 7 + 16 of them
  let nacc = 0;
  let pos = 0;
  const put = (value, bits) => {
    acc = (acc << bits) | value;
    nacc += bits;
    while (nacc >= 8) {
      nacc -= 8;
      out[pos++] = (acc >>> nacc) & 0xff;
    }
    acc &= (1 << nacc) - 1;
  };
  put(0b0100, 4);
  put(bytes.length, countBits(version));
  for (let i = 0; i < bytes.length; i++) put(bytes[i], 8);
  // Terminator of up to four zero bits, then zeros to the byte boundary.
  const room = capacity * 8 - (pos * 8 + nacc);
  put(0, Math.min(4, room));
  if (nacc > 0) put(0, 8 - nacc);
  for (let pad = 0xec; pos < capacity; pad ^= 0xec ^ 0x11) out[pos++] = pad;
  return out;
}

/**
 * Splits the data codewords into the standard's blocks (short blocks first),
 * adds each block's error correction and interleaves: data codewords column by
 * column across the blocks, then error correction codewords likewise.
 */
export function interleave(data, version, level) {
  const nblocks = blockCount(version, level);
  const ec = ecCodewordsPerBlock(version, level);
  const total = rawCodewords(version);
  const longCount = total % nblocks;
  const shortCount = nblocks - longCount;
  const shortData = Math.floor(total / nblocks) - ec;

  const blocks = [];
  const ecs = [];
  for (let b = 0, off = 0; b < nblocks; b++) {
    const len = shortData + (b < shortCount ? 0 : 1);
    const block = data.subarray(off, off + len);
    off += len;
    blocks.push(block);
    ecs.push(rsRemainder(block, ec));
  }

  const out = new Uint8Array(total);
  let k = 0;
  for (let i = 0; i <= shortData; i++) {
    for (let b = 0; b < nblocks; b++) {
      if (i < blocks[b].length) out[k++] = blocks[b][i];
    }
  }
  for (let i = 0; i < ec; i++) {
    for (let b = 0; b < nblocks; b++) out[k++] = ecs[b][i];
  }
  return out;
}

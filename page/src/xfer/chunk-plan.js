// How a file is cut for the channel: blocks read from the file, each cut into channel
// messages. Pure: no DOM, so `node --test` imports it.
import { DC_CHUNK } from '../core/constants.js';
import { READ_BLOCK } from './limits.js';

/** [start, end) of every block of a file of `size` bytes, in order. */
export function* blocks(size, block = READ_BLOCK) {
  for (let at = 0; at < size; at += block) yield [at, Math.min(size, at + block)];
}

/** [start, end) of every channel message within a block of `len` bytes, in order. */
export function* slices(len, chunk = DC_CHUNK) {
  for (let at = 0; at < len; at += chunk) yield [at, Math.min(len, at + chunk)];
}

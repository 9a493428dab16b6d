// Small rooms for frame tests: a key, the frame bookkeeping and a handler that records.
import { derive } from '../../src/relay/wire.js';
import { frameState, frames } from '../../src/relay/frames.js';
import { hex } from '../../src/core/bytes.js';

export const hexOf = hex;
export const fromHex = (s) => Uint8Array.from(s.match(/../g) || [], (h) => parseInt(h, 16));

export async function makeRoom(secret) {
  const { key } = await derive(secret);
  const room = { key, ...frameState(), got: [] };
  room.handle = (obj, bytes) => room.got.push({ obj, bytes });
  return room;
}

export async function sealedFrame(room, obj, bytes) {
  return (await frames(room, obj, bytes)).frames;
}

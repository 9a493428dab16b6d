// Cutting a sealed object into relay frames and putting received frames back together.
// A frame is: 8-byte id, 2-byte part index, 2-byte part count (big-endian), part data.
import { hex } from '../core/bytes.js';
import { CHUNK } from '../core/constants.js';
import { openBox, seal } from './wire.js';

export { CHUNK };
export const MAX_PARTS = 400;
export const ASM_MAX_AGE = 60000;
export const DONE_FLUSH = 3000;

// Room bookkeeping that frames() and onFrame() use; the room engine keeps it on each Room.
export const frameState = () => ({ doneIds: new Set(), sentIds: new Set(), asm: new Map() });

// { frames, idKey }. `fixed` ({ iv, id }) is for tests that need exact bytes.
export async function frames(room, obj, bytes, fixed = {}) {
  const { iv, d } = await seal(room.key, obj, bytes, fixed.iv);
  const body = new Uint8Array(iv.length + d.length);
  body.set(iv);
  body.set(d, iv.length);
  const id = fixed.id || crypto.getRandomValues(new Uint8Array(8));
  const count = Math.max(1, Math.ceil(body.length / CHUNK));
  const out = [];
  for (let i = 0; i < count; i++) {
    const part = body.subarray(i * CHUNK, Math.min(body.length, (i + 1) * CHUNK));
    const f = new Uint8Array(12 + part.length);
    f.set(id);
    const v = new DataView(f.buffer);
    v.setUint16(8, i);
    v.setUint16(10, count);
    f.set(part, 12);
    out.push(f);
  }
  return { frames: out, idKey: hex(id) };
}

// Handles one received frame; calls room.handle(obj, bytes) once per completed object.
// Copies (from other brokers), our own echoes, damage and foreign keys are dropped silently.
export async function onFrame(room, buf, now = Date.now()) {
  const b = buf instanceof Uint8Array ? buf : new Uint8Array(buf);
  if (b.length < 13) return;
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const index = v.getUint16(8);
  const count = v.getUint16(10);
  if (count === 0 || count > MAX_PARTS || index >= count) return;
  const idKey = hex(b.subarray(0, 8));
  if (room.doneIds.has(idKey) || room.sentIds.has(idKey)) return;
  let entry = room.asm.get(idKey);
  if (!entry) {
    entry = { tot: count, got: 0, parts: new Array(count), t: now };
    room.asm.set(idKey, entry);
  }
  if (count !== entry.tot) return;
  if (!entry.parts[index]) {
    entry.parts[index] = b.slice(12);
    entry.got++;
  }
  if (entry.got < entry.tot) return;
  room.asm.delete(idKey);
  room.doneIds.add(idKey);
  const size = entry.parts.reduce((n, p) => n + p.length, 0);
  const body = new Uint8Array(size);
  let at = 0;
  for (const p of entry.parts) {
    body.set(p, at);
    at += p.length;
  }
  let opened;
  try {
    opened = await openBox(room.key, { iv: body.subarray(0, 12), d: body.subarray(12) });
  } catch {
    return;
  }
  room.handle(opened.obj, opened.bytes);
}

// The presence tick's share of the clean-up.
export function sweepFrames(room, now = Date.now()) {
  for (const [k, e] of room.asm) if (now - e.t > ASM_MAX_AGE) room.asm.delete(k);
  if (room.doneIds.size > DONE_FLUSH) room.doneIds.clear();
  if (room.sentIds.size > DONE_FLUSH) room.sentIds.clear();
}

// Chat secret → relay topic and AES-256-GCM key; sealing and opening of bodies.
import { hex, te, td } from '../core/bytes.js';

export async function derive(secret) {
  const topicDigest = await crypto.subtle.digest('SHA-256', te('vq-room:' + secret));
  const keyDigest = await crypto.subtle.digest('SHA-256', te('vq-key:' + secret));
  const key = await crypto.subtle.importKey('raw', keyDigest, 'AES-GCM', false, ['encrypt', 'decrypt']);
  return { roomId: 'vq' + hex(topicDigest).slice(0, 30), key };
}

export const topicOf = (roomId) => 'vqv1/' + roomId;

// Plaintext = 4-byte big-endian JSON length + JSON + optional trailing bytes.
// `iv` is only passed by tests that need fixed bytes; a fresh one is drawn otherwise.
export async function seal(key, obj, bytes, iv) {
  const json = te(JSON.stringify(obj));
  const extra = bytes ? new Uint8Array(bytes.buffer ? bytes.buffer : bytes, bytes.byteOffset || 0, bytes.byteLength) : null;
  const plain = new Uint8Array(4 + json.length + (extra ? extra.length : 0));
  new DataView(plain.buffer).setUint32(0, json.length);
  plain.set(json, 4);
  if (extra) plain.set(extra, 4 + json.length);
  iv = iv || crypto.getRandomValues(new Uint8Array(12));
  const d = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, plain));
  return { iv, d };
}

// Rejects on a wrong key, damage, or JSON that does not parse.
export async function openBox(key, { iv, d }) {
  const plain = new Uint8Array(await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, key, d));
  if (plain.length < 4) throw new Error('short plaintext');
  const n = new DataView(plain.buffer, plain.byteOffset).getUint32(0);
  if (4 + n > plain.length) throw new Error('bad length');
  const obj = JSON.parse(td(plain.subarray(4, 4 + n)));
  const rest = plain.subarray(4 + n);
  return { obj, bytes: rest.length ? rest : null };
}

// The backup file: "VQBK1", one flag byte ("1" gzip, "0" plain), a 16-byte PBKDF2 salt, a
// 12-byte AES-GCM nonce, then the AES-256-GCM ciphertext of the JSON payload with its tag at
// the end. The key comes from the password exactly as typed (PBKDF2-HMAC-SHA-256, 200000
// rounds). Pure apart from Web Crypto and the compression streams: `node --test` imports it.
import { base64Of } from '../core/shell-save.js';
import { rnd, te } from '../core/bytes.js';

export const MAGIC = 'VQBK1';
export const SALT_LEN = 16;
export const NONCE_LEN = 12;
export const HEAD_LEN = MAGIC.length + 1 + SALT_LEN + NONCE_LEN; // 34
const TAG_LEN = 16;
export const ROUNDS = 200000;
export const PASSWORD_MIN = 6;
// A payload is read back as one text; bigger ones could not be restored, so they are not made.
export const PAYLOAD_MAX = 400 * 1024 * 1024;

export const NOT_BACKUP = 'This is not a Velquin backup file';
export const WRONG_PASSWORD = 'Wrong password';
export const DAMAGED = 'The backup file is damaged';

const DEVICE = ['vq.cs', 'vq.autoDone', 'vq.autoShown'];
/** Keys a backup never holds: the device's own, the app lock and the desktop poll time. */
export const NOT_BACKED_UP = Object.freeze([...DEVICE, 'vq.lock', 'vq.deskLast', 'vq.deskRead']);
/** Keys a restore never writes, whatever the file holds: this device's own and its lock. */
export const NOT_RESTORED = Object.freeze([...DEVICE, 'vq.lock']);

/** A failure whose text is meant for the user. */
export class BackupError extends Error {}

const pad2 = (n) => String(n).padStart(2, '0');

/** "Velquin-backup-" and the local date as YYYYMMDD, then ".vqbak". */
export const backupName = (d) => 'Velquin-backup-' + d.getFullYear() + pad2(d.getMonth() + 1) + pad2(d.getDate()) + '.vqbak';

/** Why a backup password cannot be used, or '' when it can. Used as typed: blanks count. */
export function passwordProblem(first, second) {
  const a = String(first ?? '');
  if (a.length < PASSWORD_MIN) return 'Use at least 6 characters';
  if (a !== String(second ?? '')) return 'The two passwords are different';
  return '';
}

/** The local-storage items a backup holds: every "vq." item except the excluded keys, text unchanged. */
export function backupItems(items) {
  const ls = {};
  for (const [k, v] of items) {
    if (typeof k === 'string' && k.startsWith('vq.') && !NOT_BACKED_UP.includes(k) && typeof v === 'string') ls[k] = v;
  }
  return ls;
}

// ---------------------------------------------------------------- payload

const B64_PIECE = 3 * 256 * 1024; // whole groups of three bytes, so the pieces join cleanly

/** The base64 length of n bytes. */
const b64Len = (n) => Math.ceil(n / 3) * 4;

/** The payload's size in bytes before it is built, to refuse one that could not be restored. */
export function payloadSize(ls, files) {
  let n = 200 + te(JSON.stringify(ls)).length;
  for (const f of files) n += 40 + te(JSON.stringify(f.k)).length + te(JSON.stringify(f.blob.type || '')).length + b64Len(f.blob.size);
  return n;
}

/**
 * The payload as a Blob: { app, v, made, ls, files: [{ k, t, d, w }] }. Files are read and
 * encoded piece by piece, so no one text grows with the size of a file.
 */
export async function buildPayload(ls, files, made) {
  const out = ['{"app":"Velquin","v":1,"made":' + Math.floor(made) + ',"ls":' + JSON.stringify(ls) + ',"files":['];
  files.forEach((f, i) => {
    out.push((i ? ',' : '') + '{"k":' + JSON.stringify(f.k) + ',"t":' + JSON.stringify(f.blob.type || '') + ',"d":"');
    out.push(f.blob);
    out.push('","w":' + (Number.isFinite(f.w) && f.w > 0 ? Math.floor(f.w) : 0) + '}');
  });
  out.push(']}');
  // each file's bytes become base64 in pieces; the blob marks where they go
  const parts = [];
  for (const p of out) {
    if (typeof p === 'string') parts.push(p);
    else for (let at = 0; at < p.size; at += B64_PIECE) parts.push(base64Of(new Uint8Array(await p.slice(at, at + B64_PIECE).arrayBuffer())));
  }
  return new Blob(parts, { type: 'application/json' });
}

// ---------------------------------------------------------------- compression

async function through(blob, stream) {
  return new Uint8Array(await new Response(blob.stream().pipeThrough(stream)).arrayBuffer());
}

/** gzip of the payload, or null when the browser cannot compress. */
export async function gzip(blob) {
  try {
    if (typeof CompressionStream !== 'function') return null;
    return await through(blob, new CompressionStream('gzip'));
  } catch {
    return null;
  }
}

/** The payload inside a gzip stream, refusing to grow beyond what a payload may be. */
export async function gunzip(bytes, limit = PAYLOAD_MAX) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip')).getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel().catch(() => {});
      throw new BackupError(DAMAGED);
    }
    chunks.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// ---------------------------------------------------------------- encryption

/** The AES-256-GCM key of a password and salt. The key cannot be read back out. */
export async function bkKey(password, salt) {
  const base = await crypto.subtle.importKey('raw', te(String(password)), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', salt, iterations: ROUNDS, hash: 'SHA-256' },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/**
 * The whole file for a payload (a Blob): compressed when the browser can, encrypted with a
 * fresh salt and nonce. `compress` false writes the plain payload with the flag "0".
 */
export async function sealBackup(payload, password, { compress = true } = {}) {
  const packed = compress ? await gzip(payload) : null;
  const plain = packed || new Uint8Array(await payload.arrayBuffer());
  const salt = rnd(SALT_LEN);
  const nonce = rnd(NONCE_LEN);
  const key = await bkKey(password, salt);
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv: nonce }, key, plain));
  const file = new Uint8Array(HEAD_LEN + sealed.length);
  file.set(te(MAGIC), 0);
  file[MAGIC.length] = packed ? 0x31 : 0x30;
  file.set(salt, MAGIC.length + 1);
  file.set(nonce, MAGIC.length + 1 + SALT_LEN);
  file.set(sealed, HEAD_LEN);
  return file;
}

/** Whether the first bytes read "VQBK1". */
export function isBackup(head) {
  if (!head || head.length < MAGIC.length) return false;
  for (let i = 0; i < MAGIC.length; i++) if (head[i] !== MAGIC.charCodeAt(i)) return false;
  return true;
}

/** The parts of a file: flag, salt, nonce and ciphertext. Throws with the text to show. */
export function splitFile(bytes) {
  if (!isBackup(bytes)) throw new BackupError(NOT_BACKUP);
  // too short to hold even the tag: cut off, whatever the password
  if (bytes.length < HEAD_LEN + TAG_LEN) throw new BackupError(DAMAGED);
  return {
    compressed: bytes[MAGIC.length] === 0x31,
    salt: bytes.subarray(MAGIC.length + 1, MAGIC.length + 1 + SALT_LEN),
    nonce: bytes.subarray(MAGIC.length + 1 + SALT_LEN, HEAD_LEN),
    body: bytes.subarray(HEAD_LEN),
  };
}

/** Whether a decoded value is a backup payload: an object of this app with its items. */
export function isPayload(o) {
  return !!o && typeof o === 'object' && !Array.isArray(o) && o.app === 'Velquin' &&
    !!o.ls && typeof o.ls === 'object' && !Array.isArray(o.ls);
}

/** Decrypts and reads a file. Throws BackupError: not a backup, wrong password, or damaged. */
export async function openBackup(bytes, password) {
  const { compressed, salt, nonce, body } = splitFile(bytes);
  let plain;
  try {
    const key = await bkKey(password, salt.slice());
    plain = new Uint8Array(await crypto.subtle.decrypt({ name: 'AES-GCM', iv: nonce.slice() }, key, body));
  } catch {
    throw new BackupError(WRONG_PASSWORD);
  }
  let payload;
  try {
    const text = new TextDecoder().decode(compressed ? await gunzip(plain) : plain);
    payload = JSON.parse(text);
  } catch {
    throw new BackupError(DAMAGED);
  }
  if (!isPayload(payload)) throw new BackupError(DAMAGED);
  return payload;
}

// ---------------------------------------------------------------- restoring

const B64_RE = /^[A-Za-z0-9+/]*={0,2}$/;
const DECODE_PIECE = 4 * 256 * 1024;

/** Standard base64 to bytes, in pieces; throws on anything that is not base64. */
export function fromBase64(text) {
  if (typeof text !== 'string' || text.length % 4 !== 0 || !B64_RE.test(text)) throw new BackupError(DAMAGED);
  const pieces = [];
  for (let at = 0; at < text.length; at += DECODE_PIECE) {
    const bin = atob(text.slice(at, at + DECODE_PIECE));
    const b = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) b[i] = bin.charCodeAt(i);
    pieces.push(b);
  }
  return pieces;
}

/**
 * What a restore writes: the items ([key, text]) and the files ({ k, blob, w }). Items must be
 * text under a "vq." key and not this device's own or its lock; a file entry that cannot be
 * read makes the whole backup damaged, before anything on the device changes.
 */
export function restorePlan(payload) {
  const items = [];
  for (const [k, v] of Object.entries(payload.ls)) {
    if (k.startsWith('vq.') && !NOT_RESTORED.includes(k) && typeof v === 'string') items.push([k, v]);
  }
  const files = [];
  const list = payload.files === undefined || payload.files === null ? [] : payload.files;
  if (!Array.isArray(list)) throw new BackupError(DAMAGED);
  for (const f of list) {
    if (!f || typeof f !== 'object' || typeof f.k !== 'string' || !f.k) throw new BackupError(DAMAGED);
    const type = typeof f.t === 'string' ? f.t : '';
    const w = Number.isFinite(f.w) && f.w > 0 ? Math.floor(f.w) : 0;
    files.push({ k: f.k, blob: new Blob(fromBase64(f.d), { type }), w });
  }
  return { items, files };
}

// Signatures by a member's personal key: the canonical text of an object and ECDSA (P-256,
// SHA-256) over it. Pure WebCrypto, no page state, so `node --test` runs it with pairs of
// its own.
//
// The key that signs is the personal key pair itself (the ECDH pair of "vq.ek"), imported a
// second time for ECDSA from the same stored private JWK. Why not a pair of its own: the
// personal public key is already announced and pinned, first seen, in every chat, so an
// admin's signatures can be checked against a key the members pinned before anybody could
// know that keys would sign. A new signing key would need a second first-seen pin, and the
// member who first announced a key under the admin's id would own the admin's name. Backups
// and the desktop host carry the pair already. ECDH with a hashed, labelled output and ECDSA
// over SHA-256 on one P-256 key share no message format, so neither use gives away the other.
import { b64u, fromB64u, te } from '../core/bytes.js';
import { pubBytes } from './ek-crypto.js';

const ECDSA = { name: 'ECDSA', namedCurve: 'P-256' };
const SIGN_WITH = { name: 'ECDSA', hash: 'SHA-256' };
const SIG_LEN = 64; // r and s, 32 bytes each
/** A signature on the wire: 86 base64url characters. */
export const SIG_FIELD = 'sig';
const SIG_RE = /^[A-Za-z0-9_-]{86}$/;

/** The signing half of a stored private JWK (not extractable). Throws when it is no P-256 key. */
export function signingKey(jwk) {
  if (!jwk || jwk.kty !== 'EC' || jwk.crv !== 'P-256' || typeof jwk.d !== 'string') throw new Error('not a P-256 key');
  return crypto.subtle.importKey('jwk', { kty: 'EC', crv: 'P-256', x: jwk.x, y: jwk.y, d: jwk.d }, ECDSA, false, ['sign']);
}

/** Top-level fields no signature covers: the signature, and the stamp the relay adds when it sends. */
const UNSIGNED = new Set([SIG_FIELD, 'sts']);

/**
 * The canonical text of an object: JSON with the keys of every object in code-point order,
 * the top-level signature and send stamp left out, undefined values dropped as JSON drops
 * them. Both sides make it from the object they hold, so the order a peer wrote its fields
 * in does not matter.
 */
export function canonicalText(obj) {
  const walk = (v, top) => {
    if (v === null || typeof v !== 'object') return JSON.stringify(v) ?? 'null';
    if (Array.isArray(v)) return '[' + v.map((x) => (x === undefined ? 'null' : walk(x, false))).join(',') + ']';
    const keys = Object.keys(v).filter((k) => v[k] !== undefined && typeof v[k] !== 'function' && !(top && UNSIGNED.has(k))).sort();
    return '{' + keys.map((k) => JSON.stringify(k) + ':' + walk(v[k], false)).join(',') + '}';
  };
  return walk(obj, true);
}

/** The signature of an object's canonical text (base64url of r and s). */
export async function signObject(key, obj) {
  return b64u(await crypto.subtle.sign(SIGN_WITH, key, te(canonicalText(obj))));
}

const verifiers = new Map(); // public key text → promise of its ECDSA verifying key
const VERIFIERS_MAX = 64;

function verifierOf(pubText) {
  let key = verifiers.get(pubText);
  if (!key) {
    const raw = pubBytes(pubText);
    key = raw ? crypto.subtle.importKey('raw', raw, ECDSA, false, ['verify']) : Promise.reject(new Error('not a public key'));
    key.catch(() => verifiers.delete(pubText));
    verifiers.set(pubText, key);
    if (verifiers.size > VERIFIERS_MAX) verifiers.delete(verifiers.keys().next().value);
  }
  return key;
}

/** Whether `obj` carries a valid signature by the holder of `pubText`. Never throws. */
export async function verifyObject(pubText, obj) {
  try {
    const sig = obj && typeof obj === 'object' ? obj[SIG_FIELD] : null;
    if (typeof sig !== 'string' || !SIG_RE.test(sig)) return false;
    const bytes = fromB64u(sig);
    if (bytes.length !== SIG_LEN) return false;
    return await crypto.subtle.verify(SIGN_WITH, await verifierOf(pubText), bytes, te(canonicalText(obj)));
  } catch {
    return false;
  }
}

/**
 * The fingerprint of a public key that invitations and settings records carry: its first 24
 * characters (the point's 0x04 and the first 136 bits of x). Another key with the same start
 * would take about 2^136 tries to find, and a check needs no hashing.
 */
export const FP_LEN = 24;
export const keyPrint = (pubText) => (pubBytes(pubText) ? pubText.slice(0, FP_LEN) : '');
export const FP_RE = /^[A-Za-z0-9_-]{24}$/;

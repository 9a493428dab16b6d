// Personal key pairs (ECDH on P-256) and what two of them do together: both sides derive the
// same AES-GCM key, which seals a chat secret for exactly one other person. Pure WebCrypto,
// no page state, so `node --test` runs it with pairs of its own.
import { b64u, fromB64u, te, td } from '../core/bytes.js';

const CURVE = { name: 'ECDH', namedCurve: 'P-256' };
const WRAP_LABEL = te('vq-wrap');
const PUB_LEN = 65; // raw uncompressed point: 0x04, x, y
const IV_LEN = 12;
const TAG_LEN = 16;
/** Public keys on the wire: 87 base64url characters; anything of 120 or more is ignored. */
export const EK_MAX = 120;
const B64U_RE = /^[A-Za-z0-9_-]+$/;

/** The raw public point of a key text, or null when the text cannot be one. */
export function pubBytes(text) {
  if (typeof text !== 'string' || !text || text.length >= EK_MAX || !B64U_RE.test(text)) return null;
  let raw;
  try {
    raw = fromB64u(text);
  } catch {
    return null;
  }
  return raw.length === PUB_LEN && raw[0] === 4 ? raw : null;
}

/** Whether a text has the form of a personal public key (the curve check comes at import). */
export const ekShape = (text) => pubBytes(text) !== null;

/** The public key text of a private JSON Web Key: 0x04, x and y. */
function pubOfJwk(jwk) {
  const x = fromB64u(jwk.x);
  const y = fromB64u(jwk.y);
  if (x.length !== 32 || y.length !== 32) throw new Error('not a P-256 key');
  const raw = new Uint8Array(PUB_LEN);
  raw[0] = 4;
  raw.set(x, 1);
  raw.set(y, 33);
  return b64u(raw);
}

/**
 * A new pair: { priv (usable for deriving bits only, not extractable), pub (base64url of the
 * raw point), stored ({ priv: JWK, pub }) }. The private half leaves WebCrypto once, as the
 * JWK to keep, and is used only through the non-extractable copy.
 */
export async function makePair() {
  const made = await crypto.subtle.generateKey(CURVE, true, ['deriveBits']);
  const jwk = await crypto.subtle.exportKey('jwk', made.privateKey);
  return pairFromStored({ priv: jwk });
}

/** The pair of a stored record; the public text is recomputed from the private key. Throws when unusable. */
export async function pairFromStored(rec) {
  if (!rec || typeof rec !== 'object' || !rec.priv || typeof rec.priv !== 'object') throw new Error('no key');
  const jwk = rec.priv;
  if (jwk.kty !== 'EC' || jwk.crv !== 'P-256' || typeof jwk.d !== 'string') throw new Error('not a P-256 key');
  const pub = pubOfJwk(jwk);
  const priv = await crypto.subtle.importKey('jwk', { kty: 'EC', crv: 'P-256', x: jwk.x, y: jwk.y, d: jwk.d }, CURVE, false, ['deriveBits']);
  return { priv, pub, stored: { priv: { kty: 'EC', crv: 'P-256', x: jwk.x, y: jwk.y, d: jwk.d }, pub } };
}

/**
 * The pairwise key of our private key and a peer's public key text: SHA-256 of the 32 ECDH
 * bytes followed by "vq-wrap", as an AES-GCM key. Both sides get the same one. Throws on a
 * key text that is not a point of the curve.
 */
export async function pairwiseKey(priv, peerPub) {
  const raw = pubBytes(peerPub);
  if (!raw) throw new Error('not a public key');
  const peer = await crypto.subtle.importKey('raw', raw, CURVE, false, []);
  const bits = new Uint8Array(await crypto.subtle.deriveBits({ name: 'ECDH', public: peer }, priv, 256));
  const material = new Uint8Array(bits.length + WRAP_LABEL.length);
  material.set(bits);
  material.set(WRAP_LABEL, bits.length);
  const digest = await crypto.subtle.digest('SHA-256', material);
  return crypto.subtle.importKey('raw', digest, 'AES-GCM', false, ['encrypt', 'decrypt']);
}

/** Seals a text under a pairwise key: { iv, c }, both base64url, the tag at the end of c. */
export async function sealText(key, text) {
  const iv = crypto.getRandomValues(new Uint8Array(IV_LEN));
  const c = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, te(String(text))));
  return { iv: b64u(iv), c: b64u(c) };
}

/** Opens { iv, c } under a pairwise key; null for anything that is not our sealed text. */
export async function openText(key, box) {
  try {
    if (!box || typeof box !== 'object') return null;
    const { iv, c } = box;
    // a chat secret is at most 64 characters: the box is small, whatever the sender says
    if (typeof iv !== 'string' || typeof c !== 'string' || !B64U_RE.test(iv) || !B64U_RE.test(c) || c.length > 400) return null;
    const ivBytes = fromB64u(iv);
    const cBytes = fromB64u(c);
    if (ivBytes.length !== IV_LEN || cBytes.length < TAG_LEN) return null;
    const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: ivBytes }, key, cBytes);
    return td(new Uint8Array(plain));
  } catch {
    return null;
  }
}

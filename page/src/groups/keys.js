// This browser's personal key pair ("vq.ek"): loaded, or made and kept, once in the
// background at start. Every chat announces its public half; admins seal new chat secrets
// for it. Everything that needs the pair waits for it.
import { store } from '../core/store.js';
import { dlog } from '../core/log.js';
import { makePair, openText, pairFromStored, pairwiseKey, sealText } from './ek-crypto.js';
import { signingKey, signObject, SIG_FIELD } from './sign-crypto.js';

export const EK_KEY = 'vq.ek';
const PAIRWISE_MAX = 64;

let pair = null; // { priv, pub, stored, sign } once ready
let loading = null; // the pair's promise (EKP)
const pairwise = new Map(); // peer public key → promise of the pairwise key, newest last

async function loadOrMake() {
  const kept = store.get(EK_KEY, null);
  try {
    pair = await withSigning(await pairFromStored(kept));
  } catch {
    pair = await withSigning(await makePair());
    store.set(EK_KEY, pair.stored);
    if (kept) dlog('err', 'personal key: stored key unusable, made a new one');
    return pair;
  }
  // an older record whose public half disagrees with its private key is written again
  if (!kept || kept.pub !== pair.pub) store.set(EK_KEY, pair.stored);
  return pair;
}

// The same private key signs (see sign-crypto.js for why it is not a pair of its own).
async function withSigning(p) {
  return { ...p, sign: await signingKey(p.stored.priv) };
}

/** Starts loading or making the pair (once); gives its promise. */
export function loadKeys() {
  if (!loading) {
    loading = loadOrMake();
    loading.catch((e) => dlog('err', 'personal key: ' + (e && e.message)));
  }
  return loading;
}

/** Settles with the pair once it is loaded or made. */
export const ekReady = () => loadKeys();

/** The own public key (base64url of the raw point), "" until the pair is ready. */
export const myEk = () => (pair ? pair.pub : '');

/** The AES-GCM key shared with the holder of a public key; rejects on a key that is not one. */
export async function wrapKey(peerPub) {
  const p = await ekReady();
  const id = String(peerPub);
  let key = pairwise.get(id);
  if (!key) {
    key = pairwiseKey(p.priv, peerPub);
    key.catch(() => pairwise.delete(id));
    pairwise.set(id, key);
    if (pairwise.size > PAIRWISE_MAX) pairwise.delete(pairwise.keys().next().value);
  }
  return key;
}

/** A secret sealed for one peer: { iv, c }. Rejects on a public key that is not one. */
export async function wrapFor(peerPub, secret) {
  return sealText(await wrapKey(peerPub), secret);
}

/** The text a peer sealed for us, or null (wrong key, damage, not a sealed box). */
export async function unwrapFrom(peerPub, box) {
  try {
    return await openText(await wrapKey(peerPub), box);
  } catch {
    return null;
  }
}

/** The object with our signature over every other field (a copy; the signature replaced). */
export async function signed(obj) {
  const p = await ekReady();
  const { [SIG_FIELD]: _old, ...rest } = obj;
  return { ...rest, [SIG_FIELD]: await signObject(p.sign, rest) };
}

// Personal key pairs: two pairs made by WebCrypto derive the same pairwise key, a secret
// sealed by one opens only for the other, and whatever arrives in place of a key or a
// sealed box gives null instead of throwing.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { b64u, fromB64u } from '../src/core/bytes.js';
import { ekShape, makePair, openText, pairFromStored, pairwiseKey, sealText, pubBytes } from '../src/groups/ek-crypto.js';
import { ekReady, myEk, unwrapFrom, wrapFor } from '../src/groups/keys.js';

const SECRET = 'AbCdEfGhIjKlMnOpQrStUv';

describe('two key pairs', () => {
  test('a pair: an 87-character public key, a private key that cannot be taken out', async () => {
    const p = await makePair();
    assert.match(p.pub, /^[A-Za-z0-9_-]{87}$/);
    assert.equal(fromB64u(p.pub)[0], 4);
    assert.equal(p.priv.extractable, false);
    assert.deepEqual(p.priv.usages, ['deriveBits']);
    assert.deepEqual(Object.keys(p.stored).sort(), ['priv', 'pub']);
    assert.equal(p.stored.pub, p.pub);
  });

  test('a stored pair comes back with the same public key; a damaged one does not load', async () => {
    const p = await makePair();
    const again = await pairFromStored(JSON.parse(JSON.stringify(p.stored)));
    assert.equal(again.pub, p.pub);
    // a wrong public text next to the private key is recomputed from the key itself
    const fixed = await pairFromStored({ ...p.stored, pub: 'nonsense' });
    assert.equal(fixed.pub, p.pub);
    for (const bad of [null, {}, { priv: 'x' }, { priv: { ...p.stored.priv, crv: 'P-384' } }, { priv: { ...p.stored.priv, d: undefined } }, { priv: { ...p.stored.priv, x: 'AA' } }]) {
      await assert.rejects(pairFromStored(bad));
    }
  });

  test('both sides derive the same pairwise key, as SHA-256 of the ECDH bits and "vq-wrap"', async () => {
    const a = await makePair();
    const b = await makePair();
    const boxAB = await sealText(await pairwiseKey(a.priv, b.pub), SECRET);
    assert.equal(await openText(await pairwiseKey(b.priv, a.pub), boxAB), SECRET);
    // the same key computed by hand from node's own ECDH
    const ecdh = await webcrypto.subtle.importKey('jwk', a.stored.priv, { name: 'ECDH', namedCurve: 'P-256' }, false, ['deriveBits']);
    const peer = await webcrypto.subtle.importKey('raw', fromB64u(b.pub), { name: 'ECDH', namedCurve: 'P-256' }, false, []);
    const bits = new Uint8Array(await webcrypto.subtle.deriveBits({ name: 'ECDH', public: peer }, ecdh, 256));
    const digest = await webcrypto.subtle.digest('SHA-256', Buffer.concat([bits, Buffer.from('vq-wrap')]));
    const key = await webcrypto.subtle.importKey('raw', digest, 'AES-GCM', false, ['decrypt']);
    const plain = await webcrypto.subtle.decrypt({ name: 'AES-GCM', iv: fromB64u(boxAB.iv) }, key, fromB64u(boxAB.c));
    assert.equal(Buffer.from(plain).toString(), SECRET);
  });

  test('a box is a 12-byte nonce and the text with its 16-byte tag; every box has a fresh nonce', async () => {
    const a = await makePair();
    const b = await makePair();
    const k = await pairwiseKey(a.priv, b.pub);
    const one = await sealText(k, SECRET);
    const two = await sealText(k, SECRET);
    assert.equal(fromB64u(one.iv).length, 12);
    assert.equal(fromB64u(one.c).length, SECRET.length + 16);
    assert.notEqual(one.iv, two.iv);
  });

  test('a third pair, a changed byte or a swapped nonce opens nothing', async () => {
    const [a, b, c] = await Promise.all([makePair(), makePair(), makePair()]);
    const box = await sealText(await pairwiseKey(a.priv, b.pub), SECRET);
    assert.equal(await openText(await pairwiseKey(c.priv, a.pub), box), null, 'not for C');
    const kb = await pairwiseKey(b.priv, a.pub);
    const c2 = fromB64u(box.c);
    c2[3] ^= 1;
    assert.equal(await openText(kb, { iv: box.iv, c: b64u(c2) }), null);
    const other = await sealText(await pairwiseKey(a.priv, b.pub), SECRET);
    assert.equal(await openText(kb, { iv: other.iv, c: box.c }), null);
  });
});

describe("this device's pair", () => {
  test('is made once; its public half is announced after it is ready', async () => {
    const p = await ekReady();
    assert.equal(myEk(), p.pub);
    assert.equal(await ekReady(), p);
  });

  test('wrapFor and unwrapFrom round trip with a pair made elsewhere', async () => {
    const peer = await makePair();
    const box = await wrapFor(peer.pub, SECRET);
    assert.equal(await openText(await pairwiseKey(peer.priv, myEk()), box), SECRET);
    const back = await sealText(await pairwiseKey(peer.priv, myEk()), 'AnotherSecret_0123456');
    assert.equal(await unwrapFrom(peer.pub, back), 'AnotherSecret_0123456');
    // sealed by someone else for us, but claimed to come from the peer: nothing opens
    const stranger = await makePair();
    const forged = await sealText(await pairwiseKey(stranger.priv, myEk()), SECRET);
    assert.equal(await unwrapFrom(peer.pub, forged), null);
  });

  test('wrapFor refuses what is not a public key', async () => {
    for (const bad of ['', 'abc', 'A'.repeat(87), 'A'.repeat(200), null, 5]) await assert.rejects(wrapFor(bad, SECRET));
  });
});

// ------------------------------------------------------------------ fuzz

const rand = (n) => Math.floor(Math.random() * n);
const b64chars = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
const randomText = (n) => Array.from({ length: n }, () => b64chars[rand(64)]).join('');
const junk = [null, undefined, 0, 1.5, true, '', '==', '%%%', 'a b', {}, [], { iv: 1 }, 'é', '\u0000'];

test('fuzz: key texts and sealed boxes from anyone never throw', async () => {
  const peer = await makePair();
  const good = await wrapFor(peer.pub, SECRET);
  const pick = () => (rand(3) ? randomText(rand(3) ? rand(120) : 87) : junk[rand(junk.length)]);
  for (let i = 0; i < 600; i++) {
    const key = rand(4) === 0 ? peer.pub : rand(3) === 0 ? b64u(Uint8Array.from([4, ...fromB64u(randomText(86)).slice(0, 64)])) : pick();
    assert.equal(typeof ekShape(key), 'boolean');
    assert.ok(pubBytes(key) === null || pubBytes(key).length === 65);
    const box = rand(2)
      ? { iv: rand(2) ? good.iv : pick(), c: rand(2) ? good.c : pick() }
      : rand(2) ? pick() : { ...good, c: good.c.slice(0, rand(good.c.length)) };
    const out = await unwrapFrom(key, box);
    assert.ok(out === null || out === SECRET, 'only the real box opens');
  }
});

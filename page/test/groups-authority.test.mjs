// Signed admin objects: the canonical form, the checks a receiver makes against the keys
// pinned in a chat, the admins' fingerprints in links, and what a second move of an old
// secret comes to. Fuzzed with random objects and random changes to signed ones.
import './helpers/page-in-node.mjs';
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { makePair } from '../src/groups/ek-crypto.js';
import { canonicalText, keyPrint, signingKey, signObject, verifyObject } from '../src/groups/sign-crypto.js';
import { anchorsPart, checkSigned, isSigner, keyFits, parseAnchors } from '../src/groups/authority.js';
import { judgeMove } from '../src/groups/second-move.js';

const pairs = (async () => {
  const [adm, mem, other] = await Promise.all([makePair(), makePair(), makePair()]);
  for (const p of [adm, mem, other]) p.sign = await signingKey(p.stored.priv);
  return { adm, mem, other };
})();

const sign = async (pair, obj) => ({ ...obj, sig: await signObject(pair.sign, obj) });

describe('the canonical form', () => {
  test('the same object in any field order, without the top-level signature only', () => {
    const a = { t: 'rekey', from: 'adm', meta: { v: 2, sig: 'inner', admins: ['a', 'b'] }, sig: 'outer' };
    const b = { meta: { admins: ['a', 'b'], sig: 'inner', v: 2 }, from: 'adm', t: 'rekey' };
    assert.equal(canonicalText(a), canonicalText(b));
    assert.equal(canonicalText(a), '{"from":"adm","meta":{"admins":["a","b"],"sig":"inner","v":2},"t":"rekey"}');
    assert.notEqual(canonicalText({ a: [1, 2] }), canonicalText({ a: [2, 1] }), 'lists keep their order');
    assert.equal(canonicalText({ a: undefined, b: null }), '{"b":null}');
  });
});

describe('checkSigned: an admin object against the keys a chat pinned', () => {
  const obj = { t: 'meta', v: 3, admins: ['adm'], by: 'adm', title: 'Trip' };
  const cases = [
    // [name, make(pairs) → { chat, obj, id }, expected]
    ['a valid signature by the pinned key', async (k) => ({ chat: chat(k, ['adm']), o: await sign(k.adm, obj), id: 'adm' }), 'signed'],
    ['signed by another member’s key in the admin’s name', async (k) => ({ chat: chat(k, ['adm']), o: await sign(k.mem, obj), id: 'adm' }), 'bad'],
    ['a field changed after signing', async (k) => ({ chat: chat(k, ['adm']), o: { ...(await sign(k.adm, obj)), title: 'Hijacked' }, id: 'adm' }), 'bad'],
    ['no signature from a member known to sign', async (k) => ({ chat: chat(k, ['adm']), o: obj, id: 'adm' }), 'bad'],
    ['no signature from a member never known to sign: the old rules', async (k) => ({ chat: chat(k, []), o: obj, id: 'adm' }), 'unsigned'],
    ['a signature that is no signature', async (k) => ({ chat: chat(k, ['adm']), o: { ...obj, sig: 'x'.repeat(86) }, id: 'adm' }), 'bad'],
    ['an unknown signer (no key pinned, never signed): the old rules', async (k) => ({ chat: { ...chat(k, []), pins: {} }, o: await sign(k.adm, obj), id: 'adm' }), 'unsigned'],
    ['an unknown signer the invitation names', async (k) => ({ chat: { ...chat(k, []), pins: {}, anchors: { adm: keyPrint(k.adm.pub) } }, o: await sign(k.adm, obj), id: 'adm' }), 'bad'],
    ['a pinned key the chat’s record names otherwise', async (k) => ({ chat: { ...chat(k, []), meta: { keys: { adm: keyPrint(k.other.pub) } } }, o: await sign(k.adm, obj), id: 'adm' }), 'bad'],
    ['a first signature from a member not yet known to sign', async (k) => ({ chat: chat(k, []), o: await sign(k.mem, obj), id: 'mem' }), 'signed'],
  ];
  function chat(k, signers) {
    return { name: 'Trip', pins: { adm: k.adm.pub, mem: k.mem.pub }, signers };
  }
  for (const [name, make, want] of cases) {
    test(name, async () => {
      const { chat: c, o, id } = await make(await pairs);
      assert.equal(await checkSigned(c, o, id, 'a test object'), want);
      if (want === 'signed') assert.ok(isSigner(c, id), 'a member that signed is a signer from then on');
    });
  }

  test('a key fits an id when the chat names no fingerprint for it, or the same one', async () => {
    const k = await pairs;
    const c = { meta: { keys: { adm: keyPrint(k.adm.pub) } } };
    assert.equal(keyFits(c, 'adm', k.adm.pub), true);
    assert.equal(keyFits(c, 'adm', k.mem.pub), false);
    assert.equal(keyFits(c, 'mem', k.mem.pub), true);
  });
});

describe('the admins’ fingerprints in a link', () => {
  test('made and read back; older links and junk carry none', async () => {
    const k = await pairs;
    const part = anchorsPart([['adm', keyPrint(k.adm.pub)], ['bad id!', keyPrint(k.mem.pub)], ['mem', 'short']]);
    assert.match(part, /^&a=adm\.[A-Za-z0-9_-]{24}$/);
    assert.deepEqual(parseAnchors('https://x.test/#' + 'S'.repeat(22) + part), { adm: keyPrint(k.adm.pub) });
    for (const junk of ['', '#' + 'S'.repeat(22), '#s&a=', '#s&a=..~.', '#s&a=a.b.c', null]) assert.equal(parseAnchors(junk), null, String(junk));
    const odd = parseAnchors('#s&a=__proto__.' + 'A'.repeat(24));
    assert.equal(Object.getPrototypeOf(odd), Object.prototype, 'an id "__proto__" is a plain field');
    assert.equal(Object.getOwnPropertyDescriptor(odd, '__proto__').value, 'A'.repeat(24));
    assert.equal(anchorsPart([]), '');
  });
});

test('a second move of an old secret: followed, asked about or refused', () => {
  const entry = { by: 'A', gone: ['E'], admins: ['A', 'E', 'B'] };
  const cases = [
    ['the admin we followed moved again', entry, 'A', [], 'follow'],
    ['the member our move removed, removing our mover in turn', entry, 'E', ['A'], 'ask'],
    ['the member our move removed, removing someone else', entry, 'E', ['C'], 'refuse'],
    ['another admin of the chat as it was', entry, 'B', ['D'], 'ask'],
    ['someone who was no admin then', entry, 'X', [], 'refuse'],
    ['an old entry without who moved it', { secret: 's' }, 'B', [], 'ask'],
    ['no entry', null, 'A', [], 'refuse'],
  ];
  for (const [name, e, from, theirGone, want] of cases) assert.equal(judgeMove(e, from, theirGone), want, name);
});

// ------------------------------------------------------------------ fuzz

const rand = (n) => Math.floor(Math.random() * n);
const atoms = [null, true, false, 0, -0, 1, 2.5, -7, 1e300, '', 'adm', 'ü', '"\\', '__proto__', 'x'.repeat(50)];
function junk(depth = 0) {
  const r = rand(10);
  if (depth > 2 || r < 5) return atoms[rand(atoms.length)];
  if (r < 7) return Array.from({ length: rand(4) }, () => junk(depth + 1));
  const o = {};
  for (let i = rand(5); i > 0; i--) o[['t', 'from', 'meta', 'v', 'by', 'items', 'sig', 'a', 'b'][rand(9)]] = junk(depth + 1);
  return o;
}

// A copy with one leaf or field changed somewhere, or null when the object has nothing to change.
function mutate(obj) {
  const copy = structuredClone(obj);
  const spots = [];
  const walk = (v) => {
    if (!v || typeof v !== 'object') return;
    for (const key of Object.keys(v)) {
      if (v === copy && key === 'sig') continue;
      spots.push([v, key]);
      walk(v[key]);
    }
  };
  walk(copy);
  if (!spots.length) return null;
  const [at, key] = spots[rand(spots.length)];
  const before = canonicalText(copy);
  if (rand(2)) delete at[key];
  else at[key] = typeof at[key] === 'string' ? at[key] + 'x' : 'changed';
  return canonicalText(copy) === before ? null : copy;
}

test('fuzz: a signed random object checks out, any change to it does not, and nothing throws', async () => {
  const k = await pairs;
  const c = { name: 'Fuzz', pins: { adm: k.adm.pub }, signers: ['adm'] };
  let changed = 0;
  for (let i = 0; i < 300; i++) {
    const base = junk();
    const obj = base && typeof base === 'object' && !Array.isArray(base) ? base : { t: 'meta', v: base };
    const good = await sign(k.adm, obj);
    assert.equal(await verifyObject(k.adm.pub, good), true);
    assert.equal(await checkSigned(c, good, 'adm', 'fuzz'), 'signed');
    const bad = mutate(good);
    if (bad) {
      changed++;
      assert.equal(await checkSigned(c, bad, 'adm', 'fuzz'), 'bad', canonicalText(bad));
    }
    assert.equal(await verifyObject(k.mem.pub, good), false);
    assert.ok(['bad', 'unsigned', 'signed'].includes(await checkSigned(c, junk(), String(junk()), 'fuzz')));
  }
  assert.ok(changed > 100, 'most objects had something to change');
});

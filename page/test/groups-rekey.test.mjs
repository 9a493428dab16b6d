// Taking a "rekey" and a "meta" on real rooms of a simulated device: only an admin's rekey,
// with the key pinned for that admin, sealed for this device, moves the chat, with its
// history, kept files and colour; everything else leaves the chat exactly as it was.
// Fuzzed with random and mutated objects.
import './helpers/page-in-node.mjs';
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { Room } from '../src/relay/room.js';
import { newRecord } from '../src/relay/room-messages.js';
import { storedForm } from '../src/relay/room-history.js';
import { hooks } from '../src/core/hooks.js';
import { chats, rooms } from '../src/core/state.js';
import { b64u, rnd } from '../src/core/bytes.js';
import { makePair, pairwiseKey, sealText } from '../src/groups/ek-crypto.js';
import { signingKey, signObject } from '../src/groups/sign-crypto.js';
import { ekReady, myEk } from '../src/groups/keys.js';
import { cleanMeta } from '../src/groups/meta-rules.js';
import { onRekey, removeMember } from '../src/groups/rekey.js';
import { onMeta, sendMetaSoon } from '../src/groups/meta.js';
import { legacyHello, legacyRooms, startLegacy } from '../src/groups/legacy.js';
import { fakeClock } from './helpers/fake-clock.mjs';
import { device } from './helpers/devices.mjs';

const clock = fakeClock();
const dev = device('Me', { clock, brokers: [] });
const ME = dev.me.id;
const live = [];
hooks.makeRoom = (chat) => {
  const room = new Room(chat, dev.env);
  live.push(room);
  return room;
};
after(() => {
  for (const r of live) r.stop();
});

const newSecret = () => b64u(rnd(16));
const rec = (over = {}) => ({ v: 1, title: 'Trip', photo: null, admins: ['adm'], removed: [], lockInfo: true, lockSend: false, claim: false, by: 'adm', ...over });

/** A saved chat with one message and its kept file, and its room. */
function fresh({ meta = rec(), pins } = {}, admin) {
  const secret = newSecret();
  const chat = { secret, name: 'Trip', created: 1, meta: meta ? cleanMeta(meta) : undefined, pins: pins || { adm: admin.pub, mem: member.pub } };
  const m = newRecord({ mid: 'm1', from: 'mem', name: 'Mem', ts: 5, text: 'hi', att: { kind: 'file', name: 'a.txt', mime: 'text/plain', size: 3 } });
  dev.store.set('vq.h.' + secret, [storedForm(m)]);
  dev.idb.items.set(secret + '|m1', { blob: 'kept bytes', t: 5 });
  chats.push(chat);
  const room = hooks.makeRoom(chat);
  rooms.set(secret, room);
  return { chat, room, secret, before: JSON.stringify(chat) };
}

let admin;
let member;
const ready = (async () => {
  await ekReady();
  [admin, member] = await Promise.all([makePair(), makePair()]);
})();

/** A rekey as `pair` would send it, sealing `secret` for this device unless `items` are given. */
async function rekey(pair, { from = 'adm', secret = newSecret(), meta = rec({ v: 2, by: 'adm' }), ek = pair.pub, items, sealFor = myEk() } = {}) {
  const box = await sealText(await pairwiseKey(pair.priv, sealFor), secret);
  return { obj: { t: 'rekey', from, ek, meta, items: items || [{ to: ME, ...box }] }, secret };
}

function unchanged(c) {
  assert.equal(JSON.stringify(c.chat), c.before, 'the chat record is as it was');
  assert.equal(rooms.get(c.secret), c.room, 'the room is still the chat’s room');
  assert.equal(c.room.dead, false);
  assert.ok(dev.idb.items.has(c.secret + '|m1'), 'the kept file is still there');
}

describe('a rekey that counts', () => {
  test('an admin’s rekey sealed for this device moves the chat with history, kept files and colour', async () => {
    await ready;
    const c = fresh({}, admin);
    const { obj, secret } = await rekey(admin);
    assert.equal(await onRekey(c.room, obj), 'moved');
    const chat = c.chat;
    assert.equal(chat.secret, secret);
    assert.equal(chat.key0, c.secret, 'the first secret keeps the colour');
    assert.deepEqual(chat.meta, cleanMeta(rec({ v: 2, by: 'adm' })));
    assert.equal(chat.legacy.length, 1);
    assert.equal(chat.legacy[0].secret, c.secret);
    assert.deepEqual(chat.legacy[0].ids.sort(), ['adm', 'mem']);
    const next = rooms.get(secret);
    assert.ok(next instanceof Room && next !== c.room && next.chat === chat);
    assert.deepEqual(next.msgs.map((m) => m.mid), ['m1']);
    assert.deepEqual(dev.idb.items.get(secret + '|m1'), { blob: 'kept bytes', t: 5 });
    assert.equal(dev.idb.items.has(c.secret + '|m1'), false, 'the old copy of the file is gone');
    assert.equal(dev.store.get('vq.h.' + c.secret, null), null, 'the old history is gone');
    assert.equal(rooms.has(c.secret), false);
    assert.equal(c.room.dead, true);
    assert.equal(c.room.chat.secret, c.secret, 'the stopped room keeps a copy of the old record');
    const watch = legacyRooms.get(c.secret);
    assert.ok(watch && watch.chat.legacyOf === chat, 'the old secret is watched');
    // the same rekey again (another broker, the desktop inbox) changes nothing more
    assert.equal(await onRekey(c.room, obj), '');
    assert.equal(await onRekey(next, obj), '');
    assert.equal(chat.secret, secret);
  });

  test('without a pinned key for the admin, the key the rekey carries is used', async () => {
    await ready;
    const c = fresh({ pins: { mem: member.pub } }, admin);
    const { obj, secret } = await rekey(admin);
    assert.equal(await onRekey(c.room, obj), 'moved');
    assert.equal(c.chat.secret, secret);
  });

  test('a rekey that lists this device among the removed marks the chat removed and stops it', async () => {
    await ready;
    const c = fresh({}, admin);
    const { obj } = await rekey(admin, { meta: rec({ v: 2, removed: [ME] }), items: [] });
    assert.equal(await onRekey(c.room, obj), 'removed');
    assert.equal(c.chat.secret, c.secret, 'no move');
    assert.equal(c.chat.removedMe.by, 'adm');
    assert.deepEqual(c.chat.meta.removed, [ME]);
    assert.equal(c.room.status, 'removed');
    assert.equal(c.room.dead, true);
    assert.deepEqual(c.room.msgs.map((m) => m.mid), ['m1'], 'old messages stay readable');
    const { obj: later } = await rekey(admin, { meta: rec({ v: 3 }) });
    assert.equal(await onRekey(c.room, later), '', 'a removed chat takes nothing any more');
  });
});

describe('a rekey that changes nothing', () => {
  const cases = [
    ['from a member who is no admin', async () => rekey(member, { from: 'mem' })],
    ['from an admin id with another key than the pinned one', async () => rekey(member, { from: 'adm' })],
    ['carrying the pinned key but sealed with another', async () => {
      const r = await rekey(member, { from: 'adm' });
      r.obj.ek = admin.pub;
      return r;
    }],
    ['without a key', async () => rekey(admin, { ek: '' })],
    ['with a key text of 120 characters', async () => rekey(admin, { ek: 'A'.repeat(120) })],
    ['of the same version', async () => rekey(admin, { meta: rec({ v: 1, title: 'x' }) })],
    ['of a lower version', async () => rekey(admin, { meta: rec({ v: 0 }) })],
    ['with a record that is none', async () => rekey(admin, { meta: { title: 'x' } })],
    ['with no item for this device', async () => rekey(admin, { items: [] })],
    ['with the item addressed to someone else', async () => {
      const r = await rekey(admin);
      r.obj.items[0].to = 'mem';
      return r;
    }],
    ['with an item sealed for another member', async () => rekey(admin, { sealFor: member.pub })],
    ['with a secret that has not the form of one', async () => rekey(admin, { secret: 'short' })],
    ['with a secret with a character outside the set', async () => rekey(admin, { secret: 'AbCdEfGhIjKlMnOpQrSt.v' })],
    ['moving to a chat that is already saved', async () => rekey(admin, { secret: chats[0].secret })],
    ['from this device’s own id', async () => rekey(admin, { from: ME, meta: rec({ v: 2, admins: ['adm', ME] }) })],
  ];
  for (const [name, make] of cases) {
    test(name, async () => {
      await ready;
      const c = fresh({ meta: rec({ admins: ['adm', ME] }) }, admin);
      const { obj } = await make();
      assert.equal(await onRekey(c.room, obj), '');
      unchanged(c);
    });
  }

  test('a chat without a settings record takes no rekey', async () => {
    await ready;
    const c = fresh({ meta: null }, admin);
    const { obj } = await rekey(admin);
    assert.equal(await onRekey(c.room, obj), '');
    unchanged(c);
  });
});

describe('removing a member from this device', () => {
  test('nothing changes without a broker link, for a non-admin, for oneself or for someone already removed', async () => {
    await ready;
    const cases = [
      ['offline admin', rec({ admins: [ME] }), 'mem'],
      ['no admin', rec({ admins: ['adm'] }), 'mem'],
      ['oneself', rec({ admins: [ME] }), ME],
      ['already removed', rec({ admins: [ME], removed: ['mem'] }), 'mem'],
    ];
    for (const [name, meta, id] of cases) {
      const c = fresh({ meta }, admin);
      assert.equal(await removeMember(c.room, id), null, name);
      unchanged(c);
    }
  });
});

describe('a received "meta" on a room', () => {
  test('an admin’s record is taken and named; a member’s refused while the info is reserved', async () => {
    await ready;
    const c = fresh({}, admin);
    await onMeta(c.room, { t: 'meta', from: 'mem', meta: rec({ v: 2, title: 'Hijacked', by: 'mem' }) });
    unchanged(c);
    await onMeta(c.room, { t: 'meta', from: 'adm', meta: rec({ v: 2, title: 'Summer trip', lockInfo: false }) });
    assert.equal(c.chat.name, 'Summer trip');
    assert.equal(c.chat.meta.v, 2);
    await onMeta(c.room, { t: 'meta', from: 'mem', meta: rec({ v: 3, title: 'Beach', lockInfo: false, by: 'mem' }) });
    assert.equal(c.chat.name, 'Beach', 'open info: a member’s rename is taken');
  });

  test('a mixed chat: an admin never known to sign is taken unsigned; once it signed, only signed records count', async () => {
    await ready;
    const c = fresh({}, admin);
    await onMeta(c.room, { t: 'meta', from: 'adm', meta: rec({ v: 2, title: 'Old page' }) });
    assert.equal(c.chat.name, 'Old page', 'an older page’s admin is trusted as before');
    const key = await signingKey(admin.stored.priv);
    const three = rec({ v: 3, title: 'Signed' });
    await onMeta(c.room, { t: 'meta', from: 'adm', meta: { ...three, sig: await signObject(key, three) } });
    assert.equal(c.chat.name, 'Signed');
    assert.deepEqual(c.chat.signers, ['adm']);
    await onMeta(c.room, { t: 'meta', from: 'adm', meta: rec({ v: 4, title: 'Unsigned again', admins: ['mem'] }) });
    assert.equal(c.chat.meta.v, 3, 'no falling back to unsigned records');
  });

  test('a record that lists this device among the removed removes it', async () => {
    await ready;
    const c = fresh({}, admin);
    await onMeta(c.room, { t: 'meta', from: 'adm', meta: rec({ v: 2, removed: [ME] }) });
    assert.equal(c.chat.removedMe.by, 'adm');
    assert.equal(c.room.status, 'removed');
  });

  test('a record at least as new cancels the re-send for an older announcement', async () => {
    await ready;
    const c = fresh({}, admin);
    const sent = [];
    const send = c.room.send.bind(c.room);
    c.room.send = (o, b) => (sent.push(o), send(o, b));
    sendMetaSoon(c.room);
    sendMetaSoon(c.room); // one re-send at a time
    await onMeta(c.room, { t: 'meta', from: 'adm', meta: rec({ v: 1 }) });
    await clock.advance(2000);
    assert.deepEqual(sent, []);
    sendMetaSoon(c.room);
    sendMetaSoon(c.room);
    await clock.advance(2000);
    assert.deepEqual(sent.map((o) => [o.t, o.from, o.meta.v]), [['meta', ME, 1]]);
  });
});

// ------------------------------------------------------------------ fuzz

const rand = (n) => Math.floor(Math.random() * n);
const atoms = [null, undefined, true, 0, 2, -1, 1e300, NaN, '', 'adm', 'mem', ME, 'x'.repeat(130), '__proto__', [], {}, [{}], { v: 2 }];
function junk(depth = 0) {
  const r = rand(10);
  if (depth > 2 || r < 5) return atoms[rand(atoms.length)];
  if (r < 7) return Array.from({ length: rand(4) }, () => junk(depth + 1));
  const o = {};
  for (let i = rand(5); i > 0; i--) o[['t', 'from', 'ek', 'meta', 'items', 'to', 'iv', 'c', 'v', 'removed'][rand(10)]] = junk(depth + 1);
  return o;
}

test('fuzz: random and mutated rekeys never throw; whatever is ignored leaves the chat as it was', async () => {
  await ready;
  const { obj: good } = await rekey(admin);
  const fields = ['from', 'ek', 'meta', 'items'];
  let moved = 0;
  for (let i = 0; i < 250; i++) {
    const c = fresh({}, admin);
    let o;
    if (i % 3 === 0) o = junk();
    else {
      o = structuredClone(good);
      const k = fields[rand(fields.length)];
      if (k === 'items' && rand(2)) o.items = [{ ...o.items[0], [['to', 'iv', 'c'][rand(3)]]: junk(1) }];
      else o[k] = junk(1);
    }
    const did = await onRekey(c.room, o);
    assert.ok(['', 'moved', 'removed'].includes(did));
    if (did === '') unchanged(c);
    else moved++;
  }
  assert.ok(moved < 250);
});

test('fuzz: random "meta" objects never throw, and what a chat takes is always a clean record', async () => {
  await ready;
  const c = fresh({ meta: rec({ admins: [] }) }, admin);
  for (let i = 0; i < 3000; i++) {
    const o = i % 2 ? junk() : { t: 'meta', from: ['adm', 'mem', '', junk(1)][rand(4)], meta: i % 4 ? junk() : rec({ v: rand(5), title: junk(1), admins: junk(1) }) };
    onMeta(c.room, o);
    assert.deepEqual(cleanMeta(c.chat.meta), c.chat.meta);
  }
});

test('an announcement on an old secret pins a listed member’s first key only; random ones never throw', async () => {
  await ready;
  // this device is the admin of a chat that moved; Dan is listed for the old secret, Eve is not
  const c = fresh({ meta: rec({ admins: [ME], removed: ['cut'] }), pins: {} }, admin);
  const old = newSecret();
  c.chat.legacy = [{ secret: old, ids: ['dan', 'cut'], t: clock.now() }];
  const watch = startLegacy(c.chat, old);
  assert.ok(watch && watch.chat.legacyOf === c.chat);
  assert.equal(startLegacy(c.chat, old), watch, 'one watching room per old secret');
  const hello = (id, ek) => legacyHello(watch, { t: 'hello', id, ek });
  hello('eve', member.pub);
  hello('cut', member.pub);
  hello('dan', 'not a key');
  hello(ME, member.pub);
  assert.deepEqual(c.chat.pins, {}, 'nobody unlisted, removed, keyless or oneself is pinned');
  hello('dan', member.pub);
  assert.deepEqual(c.chat.pins, { dan: member.pub });
  hello('dan', admin.pub);
  assert.deepEqual(c.chat.pins, { dan: member.pub }, 'the first key stays');
  for (let i = 0; i < 3000; i++) {
    legacyHello(watch, i % 2 ? junk() : { t: 'hello', id: junk(1), ek: [member.pub, admin.pub, junk(1)][rand(3)] });
    assert.deepEqual(c.chat.pins, { dan: member.pub });
  }
});

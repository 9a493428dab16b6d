// The delivery rules of the room engine on their own: where a message is placed, where
// catch-up starts and when it asks again, which removed ids are remembered, and what waits
// in the outbox across a reload; the last with a real Aedes broker.
import './helpers/page-in-node.mjs';
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { Room } from '../src/relay/room.js';
import { placeOf } from '../src/relay/room-messages.js';
import { sinceFor, onSyncAnswer } from '../src/relay/room-catchup.js';
import { GONE_KEEP_MS, GONE_MAX, goneFrom, trimGone } from '../src/relay/room-gone.js';
import { msgWire } from '../src/relay/room-outbox.js';
import { b64u, rnd } from '../src/core/bytes.js';
import { startBroker } from './helpers/aedes-broker.mjs';
import { fakeClock } from './helpers/fake-clock.mjs';
import { device, waitFor } from './helpers/devices.mjs';

const MIN = 60000;
const newSecret = () => b64u(rnd(16));
const live = [];
const join = (dev, secret, extra = {}) => {
  const room = new Room({ secret, name: 'Trip', created: 0, ...extra }, dev.env);
  live.push(room);
  return room;
};
after(() => live.forEach((r) => r.stop()));

const other = { from: 'other001', name: 'Olga', color: '#3fb5b8' };
const msg = (fields) => ({ t: 'msg', mid: b64u(rnd(9)), ...other, text: 'x', ...fields });

describe('pure rules', () => {
  test('a message is placed after every held message that is not later', () => {
    const at = (...ts) => ts.map((t) => ({ ts: t }));
    const cases = [
      [[], 5, 0],
      [at(1, 2, 3), 4, 3],
      [at(1, 2, 3), 3, 3],
      [at(1, 2, 3), 0, 0],
      [at(1, 3, 3, 3, 7), 3, 4],
      [at(1, 3, 5, 7, 9, 11), 6, 3],
      [at(1, 3, 5), NaN, 3],
    ];
    for (const [msgs, ts, want] of cases) assert.equal(placeOf(msgs, ts), want, `${msgs.map((m) => m.ts)} ← ${ts}`);
  });

  test('catch-up starts two minutes before the newest message from others that is not in the future', () => {
    const now = 1_700_000_000_000;
    const m = (ts, mine = false) => ({ ts, mine });
    const cases = [
      ['nothing held', [], now - 2 * MIN],
      ['newest from others', [m(now - 60 * MIN), m(now - 50 * MIN)], now - 52 * MIN],
      ['own messages written offline do not count', [m(now - 60 * MIN), m(now - MIN, true)], now - 62 * MIN],
      ['a member a day ahead does not count', [m(now - 60 * MIN), m(now + 86400000)], now - 62 * MIN],
      ['only own messages', [m(now - MIN, true)], now - 2 * MIN],
      ['never more than 7 days back', [m(now - 30 * 86400000)], now - 7 * 86400000],
    ];
    for (const [what, msgs, want] of cases) assert.equal(sinceFor(msgs, now), want, what);
  });

  test('removed ids: a week, at most a few thousand, malformed stored entries ignored', () => {
    const now = 1_700_000_000_000;
    const gone = new Map([['old', now - GONE_KEEP_MS - 1], ['week', now - GONE_KEEP_MS], ['new', now]]);
    trimGone(gone, now);
    assert.deepEqual([...gone.keys()], ['week', 'new']);
    const many = new Map(Array.from({ length: GONE_MAX + 5 }, (_, i) => ['m' + i, now]));
    trimGone(many, now);
    assert.equal(many.size, GONE_MAX);
    assert.equal(many.has('m0'), false, 'the oldest go first');
    const back = goneFrom([['a', now], ['b'], [5, now], 'c', null, ['x'.repeat(60), now]], now);
    assert.deepEqual([...back.keys()], ['a', 'x'.repeat(40)]);
    assert.equal(goneFrom({ not: 'a list' }, now).size, 0);
  });

  test('the wire form of an own message: its file, its offer, and the ttl that keeps its expiry', () => {
    const m = {
      mid: 'm1', from: 'me', name: 'Me', color: '#000000', ts: 1000, text: 't', reply: null, card: null, fwd: true, exp: 1000 + 3600000,
      att: { kind: 'img', name: 'a.png', mime: 'image/png', size: 3, dur: 0, p2p: 'offer', state: 'done', blob: {} },
    };
    assert.deepEqual(msgWire(m), {
      t: 'msg', mid: 'm1', from: 'me', name: 'Me', color: '#000000', ts: 1000, text: 't', reply: null,
      att: { kind: 'img', name: 'a.png', mime: 'image/png', size: 3, dur: 0, p2p: 'offer' }, fwd: true, ttl: 3600,
    });
  });
});

describe('one room on a fake clock', () => {
  const setup = (extra) => {
    const clock = fakeClock();
    const dev = device('Ann', { clock, brokers: [] });
    const room = join(dev, newSecret(), extra);
    return { clock, dev, room, now: () => clock.now() };
  };

  test('a full catch-up answer makes the asker ask again from its oldest time; a short one or no progress ends it', async () => {
    const { room, clock } = setup();
    const asked = [];
    room.anyReady = () => true;
    room.send = (o) => (o.t === 'sync?' && asked.push(o), true);
    room.syncAsks.set('r1', { since: 100, until: null });
    onSyncAnswer(room, { n: 60, old: 5000 }, 'r1');
    onSyncAnswer(room, { n: 60, old: 5000 }, 'r1'); // a copy of the same answer: nothing more
    await clock.advance(60 * 60 + 1500);
    assert.equal(asked.length, 1);
    assert.deepEqual({ ...asked[0], rid: '' }, { t: 'sync?', id: room.env.me().id, since: 100, until: 5000, rid: '' });
    const next = asked[0].rid;
    assert.ok(room.syncAsks.has(next));
    for (const [answer, what] of [[{ n: 59, old: 3000 }, 'short'], [{ n: 60, old: 5000 }, 'no progress'], [{ n: 60 }, 'no time']]) {
      room.syncAsks.set('again', { since: 100, until: 5000 });
      onSyncAnswer(room, answer, 'again');
      await clock.advance(10000);
      assert.equal(asked.length, 1, what);
    }
    onSyncAnswer(room, { n: 60, old: 4000 }, 'never-asked');
    await clock.advance(10000);
    assert.equal(asked.length, 1, 'answers to other members are not ours to follow');
  });

  test('an answer holds the newest 60 within since … until, with the ttl of disappearing messages', async () => {
    const { room, clock, now } = setup();
    const t0 = now() - 200 * MIN;
    for (let i = 0; i < 100; i++) room.handle(msg({ mid: 'm' + i, ts: t0 + i * MIN, text: 'n' + i, ...(i === 80 ? { ttl: 86400 } : {}) }));
    const sent = [];
    room.anyReady = () => true;
    room.send = (o) => (o.t !== 'hello' && sent.push(o), true);
    const done = room.replayFor({ since: t0 + 9 * MIN, until: t0 + 90 * MIN, rid: 'rid' });
    await clock.advance(5000);
    await done;
    const [head, ...copies] = sent;
    assert.deepEqual(head, { t: 'sync!', rid: 'rid', n: 60, old: t0 + 31 * MIN });
    assert.deepEqual(copies.map((o) => o.mid), Array.from({ length: 60 }, (_, i) => 'm' + (31 + i)));
    assert.equal(copies.find((o) => o.mid === 'm80').ttl, 86400);
    assert.ok(copies.filter((o) => o.mid !== 'm80').every((o) => !('ttl' in o)));
  });

  test("an answer carries the chat's timer setting, so a member who missed its change learns it", async () => {
    for (const [what, extra, want] of [
      ['a timer set', { ttl: 604800, ttlAt: 1234 }, { ttl: 604800, at: 1234 }],
      ['a timer turned off', { ttl: 0, ttlAt: 99 }, { ttl: 0, at: 99 }],
      ['never set', {}, null],
    ]) {
      const { room, clock, now } = setup(extra);
      room.handle(msg({ mid: 'm1', ts: now() - MIN }));
      const sent = [];
      room.anyReady = () => true;
      room.send = (o) => (o.t !== 'hello' && sent.push(o), true);
      const done = room.replayFor({ since: now() - 10 * MIN, rid: 'rid' });
      await clock.advance(5000);
      await done;
      assert.deepEqual(sent.map((o) => o.t), want ? ['sync!', 'ttl', 'msg'] : ['sync!', 'msg'], what);
      if (want) assert.deepEqual(sent[1], { t: 'ttl', from: room.env.me().id, ...want }, what);
    }
  });

  test('waking: every link is pinged at once and the user says hello; with no link ready it reconnects', async () => {
    const { room } = setup();
    room.key = {};
    const calls = [];
    const link = (name, connected) => ({ ready: connected, connected, ping: () => calls.push('ping ' + name), end() {} });
    room.clients = [link('a', true), link('b', false), link('c', true)];
    room.hello = () => calls.push('hello');
    room.connect = () => calls.push('connect');
    room.wake();
    assert.deepEqual(calls, ['ping a', 'ping c', 'hello']);
    calls.length = 0;
    room.clients = [link('a', false)];
    room.wake();
    assert.deepEqual(calls, ['connect']);
  });

  test('removed stays removed: a replayed copy is dropped, also after a reload', async () => {
    const { room, dev, clock } = setup();
    const o = msg({ mid: 'gone1' });
    room.handle(o);
    room.handle({ t: 'del', mid: 'gone1', from: other.from });
    assert.equal(room.byId.has('gone1'), false);
    room.handle({ ...o, rp: 1 });
    assert.equal(room.byId.has('gone1'), false, 'replayed copy dropped');
    await clock.advance(400);
    const again = join(dev, room.chat.secret, { ...room.chat });
    again.handle({ ...o, rp: 1 });
    assert.equal(again.byId.has('gone1'), false, 'remembered across a reload');
    again.handle(msg({ mid: 'fresh' }));
    assert.equal(again.byId.has('fresh'), true);
  });

  test('a removed chat still keeps deletions and stars; stopping writes what waited; leaving writes nothing', async () => {
    const { room, dev, clock } = setup();
    room.handle(msg({ mid: 'a' }));
    room.handle(msg({ mid: 'b' }));
    room.saveNow();
    const secret = room.chat.secret;
    const removed = join(dev, secret, { ...room.chat, removedMe: true });
    assert.equal(removed.status, 'removed');
    removed.byId.get('a').star = true;
    removed.save();
    removed.deleteMsg('b', false);
    await clock.advance(400);
    const stored = dev.store.get('vq.h.' + secret);
    assert.deepEqual(stored.map((m) => [m.mid, m.star]), [['a', true]]);

    removed.byId.get('a').star = false;
    removed.save();
    removed.stop(); // before the timer: written at once
    assert.equal(dev.store.get('vq.h.' + secret)[0].star, false);

    const leaving = join(dev, secret, { ...room.chat });
    leaving.handle(msg({ mid: 'c' }));
    leaving.destroy();
    await clock.advance(1000);
    assert.equal(dev.store.get('vq.h.' + secret, null), null);
    assert.equal(dev.store.get('vq.hx.' + secret, null), null);
  });
});

describe('what waits in the outbox, with a real broker', () => {
  let broker;
  before(async () => {
    broker = await startBroker();
  });
  after(() => broker.close());

  test('reactions, edits, votes and deletes made offline survive a reload and reach the others once online', async () => {
    const clock = fakeClock();
    const secret = newSecret();
    const A = device('Ann', { clock, brokers: [broker.url] });
    const B = device('Bob', { clock, brokers: [broker.url] });
    const rA = join(A, secret);
    const rB = join(B, secret);
    const online = (r) => waitFor(() => r.clients.length && r.clients.every((c) => c.ready), 'online');
    await Promise.all([online(rA), online(rB)]);
    const m = rA.sendMsg({ text: 'first' });
    const m2 = rA.sendMsg({ text: 'second' });
    await waitFor(() => rB.byId.has(m.mid) && rB.byId.has(m2.mid) && !m.pending && !m2.pending, 'delivered');

    // A goes offline and changes things
    A.brokers = [];
    rA.connect();
    rA.react(m.mid, '👍');
    rA.editMsg(m.mid, 'first, edited');
    rA.deleteMsg(m2.mid, true);
    rA.queue({ t: 'pin', mid: m.mid, on: true, from: A.me.id });
    await clock.advance(400);
    assert.deepEqual(A.store.get('vq.hx.' + secret).out.map((o) => o.t), ['react', 'edit', 'del', 'pin']);
    rA.stop();

    // after the reload, back online: everything goes out and the waiting list empties
    A.brokers = [broker.url];
    const pins = [];
    const { deps } = await import('../src/relay/room-deps.js');
    const savedPin = deps.setPinLocal;
    deps.setPinLocal = (room, mid, on) => room === rB && pins.push([mid, on]);
    try {
      const again = join(A, secret);
      assert.equal(again.outbox.length, 4);
      await waitFor(() => rB.byId.get(m.mid).text === 'first, edited' && !rB.byId.has(m2.mid) && pins.length === 1, 'changes arrived');
      assert.deepEqual(rB.byId.get(m.mid).reacts, { '👍': [A.me.id] });
      await waitFor(() => again.outbox.length === 0, 'acknowledged');
      await clock.advance(400);
      assert.equal(A.store.get('vq.hx.' + secret, null)?.out?.length ?? 0, 0);
    } finally {
      deps.setPinLocal = savedPin;
    }
  });
});

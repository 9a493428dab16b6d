// A catch-up answer and the chat's disappearing timer: a member who holds the timer but no
// message to replay still answers, once per request and only after the members with
// messages had their turn. Rooms on a fake clock, with no brokers; what they send is recorded.
import './helpers/page-in-node.mjs';
import { test, after } from 'node:test';
import assert from 'node:assert/strict';

import { Room } from '../src/relay/room.js';
import { b64u, rnd } from '../src/core/bytes.js';
import { fakeClock } from './helpers/fake-clock.mjs';
import { device } from './helpers/devices.mjs';

const MIN = 60000;
const TIMER = { ttl: 3600, ttlAt: 1234 };
const live = [];
after(() => live.forEach((r) => r.stop()));

/** A member's room on `clock`; `random` pins its wait; every object it sends is kept in `sent`. */
function member(clock, secret, chat, random) {
  const dev = device('M', { clock, brokers: [] });
  dev.random = random;
  const room = new Room({ secret, name: 'Trip', created: 0, ...chat }, dev.env);
  live.push(room);
  room.sent = [];
  room.anyReady = () => true;
  room.send = (o) => (o.t !== 'hello' && room.sent.push(o), true);
  return room;
}

const held = (room, ts, extra = {}) =>
  room.handle({ t: 'msg', mid: b64u(rnd(9)), from: 'other001', name: 'Olga', color: '#3fb5b8', text: 'x', ts, ...extra });

test('what one member answers, and when', async () => {
  const cases = [
    // [what, chat fields, messages (ms from now, ttl s), earliest answer ms, kinds sent]
    ['messages and a timer', TIMER, [[-MIN]], 300, ['sync!', 'ttl', 'msg']],
    ['a timer and no message', TIMER, [], 3500, ['sync!', 'ttl']],
    ['a timer and only messages about to expire', TIMER, [[-MIN, 90]], 3500, ['sync!', 'ttl']],
    ['a timer turned off, no message', { ttl: 0, ttlAt: 99 }, [], 3500, ['sync!', 'ttl']],
    ['neither', {}, [], null, []],
  ];
  for (const [what, chat, msgs, earliest, kinds] of cases) {
    for (const random of [0, 0.999]) {
      const clock = fakeClock();
      const room = member(clock, b64u(rnd(16)), chat, random);
      for (const [ago, ttl] of msgs) held(room, clock.now() + ago, ttl ? { ttl } : {});
      const done = room.replayFor({ since: clock.now() - 10 * MIN, rid: 'rid1' });
      if (earliest != null) {
        const at = earliest + Math.floor(random * 2200);
        await clock.advance(at - 1);
        assert.deepEqual(room.sent, [], `${what}, random ${random}: not before ${at} ms`);
        await clock.advance(1);
      } else await clock.advance(10000);
      await done;
      assert.deepEqual(room.sent.map((o) => o.t), kinds, `${what}, random ${random}`);
      if (kinds.length) assert.equal(room.sent[0].rid, 'rid1');
      if (kinds.includes('ttl')) assert.deepEqual(room.sent[1], { t: 'ttl', from: room.env.me().id, ttl: chat.ttl, at: chat.ttlAt }, what);
      if (kinds[0] === 'sync!' && !kinds.includes('msg')) assert.equal(room.sent[0].n, 0, 'no more to ask for');
    }
  }
});

test('one answer per request: a member with messages goes first, the others see its "sync!" and stay quiet', async () => {
  const clock = fakeClock();
  const secret = b64u(rnd(16));
  // the slowest member with messages against the quickest with the timer alone, and a second
  // member with the timer alone
  const withMsgs = member(clock, secret, TIMER, 0.999);
  const timerOnly = [member(clock, secret, TIMER, 0), member(clock, secret, TIMER, 0.5)];
  held(withMsgs, clock.now() - MIN);
  const everyone = [withMsgs, ...timerOnly];
  for (const room of everyone) {
    const send = room.send;
    room.send = (o) => {
      if (o.t === 'sync!') for (const other of everyone) if (other !== room) other.handle(o);
      return send(o);
    };
  }
  const asked = { since: clock.now() - 10 * MIN, rid: 'rid2' };
  const done = everyone.map((room) => room.replayFor(asked));
  await clock.advance(10000);
  await Promise.all(done);
  assert.deepEqual(withMsgs.sent.map((o) => o.t), ['sync!', 'ttl', 'msg']);
  for (const room of timerOnly) assert.deepEqual(room.sent, []);

  // nobody holds a message: the quickest member with the timer answers, alone
  const before = everyone.map((room) => room.sent.length);
  const next = { since: clock.now(), rid: 'rid3' };
  const again = everyone.map((room) => room.replayFor(next));
  await clock.advance(10000);
  await Promise.all(again);
  const answers = everyone.map((room, i) => room.sent.slice(before[i]).map((o) => o.t));
  assert.deepEqual(answers, [[], ['sync!', 'ttl'], []]);
});

// The sweep of disappearing messages over real rooms of the page's room engine (offline, on a
// fake clock): what is due goes from the list, the outbox, the history and the file store,
// nothing is sent, and a chat is looked through again only when something in it is due.
import './helpers/page-in-node.mjs';
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';

import { Room } from '../src/relay/room.js';
import { ui } from '../src/relay/ui-callbacks.js';
import { rooms } from '../src/core/state.js';
import { b64u, rnd } from '../src/core/bytes.js';
import { ttlSweep, followAdded } from '../src/extras/ttl-sweep.js';
import { fakeClock } from './helpers/fake-clock.mjs';
import { device, waitFor } from './helpers/devices.mjs';

const MIN = 60000;
const removed = [];
ui.msgRemoved = (room, mid) => removed.push(mid);
followAdded();

const live = [];
after(() => live.forEach((r) => r.stop()));

function offlineRoom(dev, extra = {}) {
  const secret = b64u(rnd(16));
  const room = new Room({ secret, name: 'Trip', created: 0, ...extra }, dev.env);
  live.push(room);
  rooms.set(secret, room);
  return room;
}

const other = { from: 'other001', name: 'Olga', color: '#3fb5b8' };
const msg = (mid, fields) => ({ t: 'msg', mid, ...other, text: mid, ...fields });
const mids = (room) => room.msgs.map((m) => m.mid);
const stored = (dev, room) => (dev.store.get('vq.h.' + room.chat.secret, []) || []).map((m) => m.mid);

describe('sweeping', () => {
  test('due messages go as local deletions: list, outbox, history and kept file; nothing is sent', async () => {
    const clock = fakeClock();
    const dev = device('Ann', { clock, brokers: [] });
    const room = offlineRoom(dev, { ttl: 60 });
    const now = clock.now();
    const sent = [];
    const send = room.send.bind(room);
    room.send = (o, b) => (sent.push(o), send(o, b));

    // [mid, object fields, bytes]
    const cases = [
      ['plain', { ts: now }],
      ['in-a-minute', { ts: now, ttl: 60 }],
      ['in-an-hour', { ts: now, ttl: 3600 }],
      ['photo', { ts: now - 30000, ttl: 60, att: { kind: 'img', name: 'a.png', mime: 'image/png', dur: 0 } }, new Uint8Array([137, 80, 78, 71])],
    ];
    for (const [mid, fields, bytes] of cases) room.handle(msg(mid, fields), bytes || null);
    const own = room.sendMsg({ text: 'mine, waiting in the outbox' });
    assert.equal(own.exp, now + 60000);
    await waitFor(() => dev.idb.items.has(room.chat.secret + '|photo'), 'photo kept');

    assert.equal(ttlSweep(now), 0, 'nothing due yet');
    assert.equal(ttlSweep(now + 30000), 1);
    assert.deepEqual(mids(room), ['plain', 'in-a-minute', 'in-an-hour', own.mid]);
    assert.equal(ttlSweep(now + MIN), 2);
    assert.deepEqual(mids(room), ['plain', 'in-an-hour']);
    assert.deepEqual(removed.slice(-3).sort(), ['in-a-minute', own.mid, 'photo'].sort());
    assert.equal(room.outbox.length, 0, 'an expired message never goes out');
    assert.ok(!dev.idb.items.has(room.chat.secret + '|photo'), 'its kept file went too');
    await clock.advance(1000);
    assert.deepEqual(stored(dev, room), ['plain', 'in-an-hour']);
    assert.equal(ttlSweep(now + 3600000), 1);
    assert.deepEqual(mids(room), ['plain']);
    assert.deepEqual(sent, [], 'each device removes its own copy');
    rooms.delete(room.chat.secret);
  });

  test('a message arriving after a quiet sweep is still swept on time; a reloaded history too', async () => {
    const clock = fakeClock();
    const dev = device('Ann', { clock, brokers: [] });
    const room = offlineRoom(dev);
    const now = clock.now();
    room.handle(msg('later', { ts: now, ttl: 3600 }));
    assert.equal(ttlSweep(now + 1000), 0);
    // a catch-up copy of an older message, placed before the newest one
    room.handle(msg('sooner', { ts: now - 5 * MIN, ttl: 6 * 60 }));
    assert.equal(ttlSweep(now + MIN + 1), 1);
    assert.deepEqual(mids(room), ['later']);
    await clock.advance(1000);

    // the same chat after a reload: its stored messages keep their expiry
    room.stop();
    rooms.delete(room.chat.secret);
    const again = offlineRoom(dev, { secret: room.chat.secret });
    assert.deepEqual(mids(again), ['later']);
    assert.equal(ttlSweep(now + 3599000), 0);
    assert.equal(ttlSweep(now + 3600000), 1);
    assert.deepEqual(mids(again), []);
    rooms.delete(again.chat.secret);
  });

  test('a chat that fails does not keep the others from being swept', () => {
    const clock = fakeClock();
    const dev = device('Ann', { clock, brokers: [] });
    const broken = { chat: { secret: 'broken' }, get msgs() { throw new Error('broken'); } };
    rooms.set('broken', broken);
    const room = offlineRoom(dev);
    room.handle(msg('short', { ts: clock.now(), ttl: 1 }));
    assert.equal(ttlSweep(clock.now() + 1000), 1);
    assert.deepEqual(mids(room), []);
    rooms.delete('broken');
    rooms.delete(room.chat.secret);
  });
});

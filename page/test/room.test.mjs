// The page's room engine: several simulated devices in one process talking through three
// real Aedes brokers with the page's own MQTT client, on a fake clock for the room timers.
// Objects on the wire are also read back independently with the chat key, so a test can
// count exactly what went out and what came through each broker.
import './helpers/page-in-node.mjs';
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';

import { Room } from '../src/relay/room.js';
import { deps } from '../src/relay/room-deps.js';
import { ui } from '../src/relay/ui-callbacks.js';
import { newRecord } from '../src/relay/room-messages.js';
import { storedForm } from '../src/relay/room-history.js';
import { derive, openBox } from '../src/relay/wire.js';
import { INLINE_MAX, MAX_FILE } from '../src/core/constants.js';
import { b64u, hex, rnd } from '../src/core/bytes.js';
import { startBroker } from './helpers/aedes-broker.mjs';
import { fakeClock } from './helpers/fake-clock.mjs';
import { device, waitFor } from './helpers/devices.mjs';

const newSecret = () => b64u(rnd(16));

// ------------------------------------------------------------------ what the screens were told

const events = [];
Object.assign(ui, {
  roomChanged: (room) => events.push({ name: 'roomChanged', room }),
  msgAdded: (room, m) => events.push({ name: 'msgAdded', room, mid: m.mid }),
  msgChanged: (room, m) => events.push({ name: 'msgChanged', room, mid: m.mid }),
  msgRemoved: (room, mid) => events.push({ name: 'msgRemoved', room, mid }),
  attChanged: (room, m) => events.push({ name: 'attChanged', room, mid: m.mid }),
  incoming: (room, m) => events.push({ name: 'incoming', room, mid: m.mid }),
  logCall: (room, details) => events.push({ name: 'logCall', room, details }),
});
const told = (name, room, mid) =>
  events.filter((e) => e.name === name && e.room === room && (mid === undefined || e.mid === mid)).length;

// Features that plug into the engine later get stand-ins in some tests; `names` are the
// entries such a test replaces, put back when it ends.
function withDeps(names, fn) {
  return async () => {
    const saved = Object.fromEntries(names.map((k) => [k, deps[k]]));
    try {
      await fn();
    } finally {
      Object.assign(deps, saved);
    }
  };
}

// ------------------------------------------------------------------ rooms and the wire

const live = [];

function join(dev, secret, extra = {}) {
  const room = new Room({ secret, name: 'Velquin chat', created: 0, ...extra }, dev.env);
  // everything the room's handler was given, in order
  room.got = [];
  const handle = room.handle.bind(room);
  room.handle = (o, bytes) => {
    room.got.push(o);
    handle(o, bytes);
  };
  live.push(room);
  return room;
}

const online = (room, n) =>
  waitFor(() => room.clients.length === n && room.clients.every((c) => c.ready), 'all brokers subscribed');

/** Reads every frame a room's clients receive, independently of the room. */
async function tap(room) {
  const { key } = await derive(room.chat.secret);
  const t = { frames: 0, seen: [], pending: 0 };
  for (const c of room.clients) {
    c.on('message', (topic, p) => {
      t.frames++;
      t.pending++;
      openBox(key, { iv: p.subarray(12, 24), d: p.subarray(24) })
        .then(({ obj }) => t.seen.push({ id: hex(p.subarray(0, 8)), obj }))
        .catch(() => {})
        .finally(() => t.pending--);
    });
  }
  /** Copies received, and distinct objects sent, that match `pred`. */
  t.copies = (pred) => t.seen.filter((x) => pred(x.obj)).length;
  t.distinct = (pred) => new Set(t.seen.filter((x) => pred(x.obj)).map((x) => x.id)).size;
  return t;
}

let markN = 0;
/**
 * Everything `from` sent before this call has reached `taps` through all `n` brokers and
 * been read: a broker delivers one client's publications in order.
 */
async function barrier(from, taps, n = 3) {
  const rid = 'mark' + ++markN;
  assert.ok(from.send({ t: 'sync!', rid }));
  const isMark = (o) => o.t === 'sync!' && o.rid === rid;
  await waitFor(() => taps.every((t) => t.copies(isMark) === n && t.pending === 0), 'barrier ' + rid);
}

let brokers;
before(async () => {
  brokers = await Promise.all([startBroker(), startBroker(), startBroker()]);
});
after(async () => {
  for (const r of live) r.stop();
  await Promise.all(brokers.map((b) => b.close()));
});
const urls = () => brokers.map((b) => b.url);

// ------------------------------------------------------------------ three members online

describe('three members over three brokers', () => {
  const clock = fakeClock();
  let A, B, C, rA, rB, rC, tA, tB, tC;
  const secret = newSecret();

  before(async () => {
    [A, B, C] = ['Ann', 'Bob', 'Cyd'].map((n) => device(n, { clock, brokers: urls() }));
    [rA, rB, rC] = [A, B, C].map((d) => join(d, secret));
    await Promise.all([rA, rB, rC].map((r) => online(r, 3)));
    [tA, tB, tC] = await Promise.all([rA, rB, rC].map(tap));
  });

  test('hellos make every member known and online to the others, and each hello is answered', async () => {
    const pairs = [[rA, B], [rA, C], [rB, A], [rB, C], [rC, A], [rC, B]];
    await waitFor(() => pairs.every(([r, d]) => r.members.get(d.me.id)?.online), 'everyone online everywhere');
    for (const [r, d] of pairs) {
      const m = r.members.get(d.me.id);
      assert.deepEqual({ ...m, seen: 0 }, { id: d.me.id, name: d.me.name, color: d.me.color, online: true, seen: 0 });
    }
    for (const r of [rA, rB, rC]) {
      assert.equal(r.members.size, 2, 'nobody lists themselves');
      assert.equal(r.status, 'online');
      assert.deepEqual(r.onlineOthers().map((m) => m.id).sort(), [...r.members.keys()].sort());
    }
    // A announces itself again (as on wake-up): B and C answer, marked as answers
    const answered = () => rA.got.filter((o) => o.t === 'hello' && o.re === true && o.sts >= clock.now());
    await clock.advance(1);
    assert.ok(rA.hello());
    await waitFor(() => new Set(answered().map((o) => o.id)).size === 2, 'answers from B and C');
  });

  test('a message goes out once through every broker, arrives once everywhere, and the echo is ignored', async () => {
    const m = rA.sendMsg({ text: 'hello all' });
    assert.equal(m.pending, true, 'pending until a broker acknowledges it');
    const isIt = (o) => o.t === 'msg' && o.mid === m.mid;
    await waitFor(() => [tA, tB, tC].every((t) => t.copies(isIt) === 3) && rB.byId.has(m.mid) && rC.byId.has(m.mid));
    await waitFor(() => !m.pending && rA.outbox.length === 0, 'acknowledged');
    for (const t of [tA, tB, tC]) assert.equal(t.distinct(isIt), 1, 'one sealed object');
    for (const r of [rA, rB, rC]) assert.equal(told('msgAdded', r, m.mid), 1);
    assert.equal(rA.got.filter(isIt).length, 0, 'own echo dropped before opening');
    assert.equal(told('incoming', rB, m.mid), 1);
    assert.equal(told('incoming', rA, m.mid), 0);

    const got = rB.byId.get(m.mid);
    assert.deepEqual(
      { from: got.from, name: got.name, color: got.color, ts: got.ts, text: got.text, mine: got.mine, mySeen: got.mySeen },
      { from: A.me.id, name: 'Ann', color: A.me.color, ts: m.ts, text: 'hello all', mine: false, mySeen: false },
    );
    const wire = tB.seen.find((x) => isIt(x.obj)).obj;
    assert.equal(wire.sts, clock.now(), 'stamped with the sender clock');
    assert.equal(rB.lastTs, m.ts);
    assert.equal(rB.preview, 'Ann: hello all');
  });

  test('edit and delete count only from the author or an admin; reactions list a member once', async () => {
    const m = rA.sendMsg({ text: 'original' });
    await waitFor(() => rB.byId.has(m.mid) && rC.byId.has(m.mid));
    const handledBy = (r, pred) => waitFor(() => r.got.some(pred), 'handled');

    // someone else's edit and a non-admin's delete are ignored
    rB.send({ t: 'edit', mid: m.mid, text: 'forged', from: B.me.id });
    rB.send({ t: 'del', mid: m.mid, from: B.me.id });
    for (const r of [rA, rC]) {
      await handledBy(r, (o) => o.t === 'del' && o.from === B.me.id);
      await handledBy(r, (o) => o.t === 'edit' && o.text === 'forged');
      assert.equal(r.byId.get(m.mid).text, 'original');
      assert.equal(r.byId.get(m.mid).edited, false);
    }

    // the author's edit is taken everywhere
    rA.editMsg(m.mid, 'fixed');
    await waitFor(() => rB.byId.get(m.mid).text === 'fixed' && rC.byId.get(m.mid).text === 'fixed');
    assert.equal(rC.byId.get(m.mid).edited, true);

    // a non-admin cannot delete for everyone: only their own copy goes
    rB.deleteMsg(m.mid, true);
    assert.equal(rB.byId.has(m.mid), false);
    // an admin can
    for (const r of [rA, rB, rC]) r.chat.meta = { v: 1, admins: [C.me.id], removed: [] };
    rC.deleteMsg(m.mid, true);
    await waitFor(() => !rA.byId.has(m.mid), 'admin delete reached the author');
    assert.equal(told('msgRemoved', rA, m.mid), 1);

    const m2 = rA.sendMsg({ text: 'react to me' });
    await waitFor(() => rB.byId.has(m2.mid) && rC.byId.has(m2.mid));
    rB.react(m2.mid, '👍');
    await waitFor(() => [rA, rC].every((r) => r.byId.get(m2.mid).reacts['👍']?.length === 1));
    const on = rA.got.find((o) => o.t === 'react' && o.mid === m2.mid);
    rA.handle({ ...on });
    assert.deepEqual(rA.byId.get(m2.mid).reacts, { '👍': [B.me.id] }, 'a second "on" lists the member once');
    rB.react(m2.mid, '👍');
    await waitFor(() => !('👍' in rC.byId.get(m2.mid).reacts), 'taken back');
    assert.deepEqual(rB.byId.get(m2.mid).reacts, {});
    for (const r of [rA, rB, rC]) delete r.chat.meta;
  });

  test('seen reaches the author; typing starts at most every 2.5 s and stops always go out', async () => {
    const m = rA.sendMsg({ text: 'read me' });
    await waitFor(() => rB.byId.has(m.mid));
    rB.markSeen();
    assert.equal(rB.byId.get(m.mid).mySeen, true);
    await waitFor(() => rA.byId.get(m.mid).seenBy.includes(B.me.id), 'seen at the author');
    assert.deepEqual(rA.byId.get(m.mid).seenBy, [B.me.id]);
    assert.deepEqual(rC.byId.get(m.mid).seenBy, [], 'only the author keeps who saw it');

    const typing = (o) => o.t === 'typing' && o.from === B.me.id;
    rB.sendTyping(true);
    rB.sendTyping(true);
    await waitFor(() => rA.typing.has(B.me.id), 'typing mark');
    assert.equal(rA.typing.get(B.me.id).name, 'Bob');
    await clock.advance(2500);
    rB.sendTyping(true);
    await waitFor(() => rA.got.filter((o) => typing(o) && o.on).length === 2, 'second start');
    rB.sendTyping(false);
    await waitFor(() => !rA.typing.has(B.me.id), 'typing mark gone');
    rB.sendTyping(false);
    await barrier(rB, [tA]);
    assert.equal(tA.distinct(typing), 4, 'on, on again after 2.5 s, off, off');
    assert.equal(tA.distinct((o) => typing(o) && o.on), 2);
  });

  test('signals from a sender more than 5 minutes behind are dropped, its messages are shown', async () => {
    B.offset = -300001;
    try {
      rB.sendTyping(false);
      rB.sendTyping(true);
      const m = rB.sendMsg({ text: 'from the past' });
      await waitFor(() => rA.got.some((o) => o.t === 'typing' && o.on && o.from === B.me.id && o.sts === clock.now() - 300001));
      assert.equal(rA.typing.has(B.me.id), false, 'late typing does nothing');
      await waitFor(() => rA.byId.has(m.mid), 'late message shown');
    } finally {
      B.offset = 0;
      rB.sendTyping(false);
    }
  });

  test('a message written offline waits as pending and goes out with a fresh sts on the next subscription', async () => {
    rA.teardown();
    const m = rA.sendMsg({ text: 'written offline' });
    assert.equal(m.pending, true);
    assert.equal(rA.outbox.length, 1);
    assert.equal(rA.byId.has(m.mid), true, 'shown at once');
    await clock.advance(5000);
    const resentAt = clock.now();
    rA.connect();
    await waitFor(() => rB.byId.has(m.mid) && rC.byId.has(m.mid), 'delivered after reconnect');
    assert.equal(m.pending, false);
    assert.equal(rA.outbox.length, 0);
    const wire = rB.got.find((o) => o.t === 'msg' && o.mid === m.mid);
    assert.equal(wire.ts, m.ts);
    assert.ok(wire.sts >= resentAt && wire.sts > m.ts, 'sts stamped when it actually went out');
    await online(rA, 3);
    tA = await tap(rA);
  });

  test('bye takes a member offline everywhere', async () => {
    // let the greetings after A's reconnect die down, so no late hello from C follows its bye
    await barrier(rA, [tB, tC]);
    await barrier(rC, [tA, tB]);
    rC.sendBye();
    await waitFor(() => rA.members.get(C.me.id).online === false && rB.members.get(C.me.id).online === false);
    rC.stop();
    assert.equal(rC.clients.length, 0);
    assert.equal(rC.dead, true);
  });
});

// ------------------------------------------------------------------ catch-up

describe('catch-up between members who were online and one who was away', () => {
  const clock = fakeClock();
  const secret = newSecret();

  test('what changed while a member was away comes with the catch-up: an edit, a reaction, a delete; a stale copy is corrected', async () => {
    const s = newSecret();
    const [A, B] = ['Ann', 'Bob'].map((n) => device(n, { clock, brokers: urls() }));
    A.random = 0; // A answers first
    B.random = 0.999;
    const rA = join(A, s);
    const rB = join(B, s);
    await Promise.all([online(rA, 3), online(rB, 3)]);
    await clock.advance(30000);
    const [one, two, three] = [rA.sendMsg({ text: 'one' }), rA.sendMsg({ text: 'two' }), rA.sendMsg({ text: 'three' })];
    await waitFor(() => [one, two, three].every((m) => rB.byId.has(m.mid)), 'B holds all');
    const stale = [one, two, three].map((m) => storedForm(rA.byId.get(m.mid)));

    // Cyd held all three and went away; meanwhile Ann edits one and deletes three, Bob reacts to two
    rA.editMsg(one.mid, 'one, edited');
    rB.react(two.mid, '👍');
    rA.deleteMsg(three.mid, true);
    await waitFor(() => rB.byId.get(one.mid).text === 'one, edited' && !rB.byId.has(three.mid) && rA.byId.get(two.mid).reacts['👍']?.includes(B.me.id), 'the changes reached both');
    await clock.advance(1000);
    const C = device('Cyd', { clock, brokers: urls() });
    C.store.set('vq.h.' + s, stale);
    const rC = join(C, s);
    await online(rC, 3);
    // the answer runs on the test's clock: it moves on while the answer is on its way
    const caughtUp = () => {
      const m1 = rC.byId.get(one.mid);
      return m1?.text === 'one, edited' && m1.edited && rC.byId.get(two.mid)?.reacts['👍']?.includes(B.me.id) && !rC.byId.has(three.mid);
    };
    for (let steps = 0; !caughtUp(); steps++) {
      assert.ok(steps < 400, 'Cyd ends as the others');
      await clock.advance(50);
      await new Promise((r) => setTimeout(r, 5));
    }
    assert.deepEqual(rC.msgs.map((m) => m.text), ['one, edited', 'two']);

    // a member still holding the old state replays it to a newcomer: those who know better say so
    const D = device('Dee', { clock, brokers: urls() });
    const rD = join(D, s);
    await online(rD, 3);
    for (const old of [stale[0], stale[2]]) {
      rB.send({ t: 'msg', mid: old.mid, from: old.from, name: old.name, color: old.color, ts: old.ts, text: old.text, rp: 1 });
    }
    await waitFor(() => rD.byId.get(one.mid)?.text === 'one, edited' && !rD.byId.has(three.mid) && rD.got.some((o) => o.t === 'del' && o.mid === three.mid), 'the newcomer ends with the newer state');
    for (const r of [rA, rB, rC, rD]) r.stop();
  });

  test('a member whose clock runs 40 minutes behind is listed online once its clock is known', async () => {
    const s = newSecret();
    const A = device('Ann', { clock, brokers: urls() });
    const D = device('Dee', { clock, brokers: urls() });
    D.offset = -40 * 60000;
    const rA = join(A, s);
    const rD = join(D, s);
    await Promise.all([online(rA, 3), online(rD, 3)]);
    for (let steps = 0; !rA.members.get(D.me.id)?.online; steps++) {
      assert.ok(steps < 1500, 'listed within a minute of hellos');
      await clock.advance(50);
      await new Promise((r) => setTimeout(r, 2));
    }
    assert.ok(Math.abs(rA.clocks.get(D.me.id).offset - 40 * 60000) < 5000, 'its offset is known');
    rA.stop();
    rD.stop();
  });

  test('a clock set back an hour stops neither the announcements nor the asks', async () => {
    const D = device('Dee', { clock, brokers: urls() });
    const rD = join(D, newSecret());
    const sent = [];
    const send = rD.send.bind(rD);
    rD.send = (o, b) => (sent.push(o.t), send(o, b));
    await online(rD, 3);
    await clock.advance(800);
    await waitFor(() => sent.includes('hello') && sent.includes('sync?'), 'the first hello and ask');
    D.offset -= 3600000;
    const hellos = () => sent.filter((t) => t === 'hello').length;
    const before = hellos();
    await clock.advance(30000);
    await waitFor(() => hellos() > before, 'announced again 25 s later, by the steady clock');
    rD.clients.forEach((c, i) => brokers[i].dropClient(c.clientId));
    await waitFor(() => rD.clients.every((c) => !c.ready), 'all links down');
    await clock.advance(25000);
    await online(rD, 3);
    await clock.advance(800);
    await waitFor(() => sent.filter((t) => t === 'sync?').length === 2, 'asked again');
    rD.stop();
  });

  test('a member back from having no link at all asks again, however soon after its last ask', async () => {
    const D = device('Dee', { clock, brokers: urls() });
    const rD = join(D, newSecret());
    const asks = [];
    const send = rD.send.bind(rD);
    rD.send = (o, b) => (o.t === 'sync?' && asks.push(o), send(o, b));
    await online(rD, 3);
    await clock.advance(800);
    await waitFor(() => asks.length === 1, 'the first ask');
    // every link drops, and all are back within a few seconds
    rD.clients.forEach((c, i) => brokers[i].dropClient(c.clientId));
    await waitFor(() => rD.clients.every((c) => !c.ready), 'all links down');
    await clock.advance(3000);
    await online(rD, 3);
    await clock.advance(800);
    await waitFor(() => asks.length === 2, 'asked again after the gap');
    await clock.advance(1000);
    assert.equal(asks.length, 2, 'one ask for the three brokers that came back');
    rD.stop();
  });

  test('one member answers a sync? with what the newcomer missed; the other stays quiet', async () => {
    const [A, B, C] = ['Ann', 'Bob', 'Cyd'].map((n) => device(n, { clock, brokers: urls() }));
    A.random = 0; // answers after 300 ms
    B.random = 0.999; // would answer after about 2.5 s
    const rA = join(A, secret);
    const rB = join(B, secret);
    await Promise.all([online(rA, 3), online(rB, 3)]);
    // their own first catch-up requests are over (and found nothing to replay)
    await clock.advance(30000);
    await waitFor(() => rA.got.some((o) => o.t === 'sync?') && rB.got.some((o) => o.t === 'sync?'), 'first requests');

    const sent = [rA.sendMsg({ text: 'one' }), rA.sendMsg({ text: 'two' }), rB.sendMsg({ text: 'three' })];
    await waitFor(() => sent.every((m) => rA.byId.has(m.mid) && rB.byId.has(m.mid)), 'both hold all');
    await clock.advance(1000);

    // C was there for the first message only
    C.store.set('vq.h.' + secret, [storedForm(rA.byId.get(sent[0].mid))]);
    const rC = join(C, secret);
    assert.deepEqual(rC.msgs.map((m) => m.text), ['one']);
    await online(rC, 3);
    const [tA, tC] = await Promise.all([tap(rA), tap(rC)]);
    await clock.advance(800);
    const ask = (o) => o.t === 'sync?' && o.id === C.me.id;
    await waitFor(() => rA.got.some(ask) && rB.got.some(ask), 'sync? reached both');
    const req = rA.got.find(ask);
    assert.equal(req.since, sent[0].ts - 120000, 'from two minutes before the newest message held');

    // A answers first: "sync!" and the oldest message, then one message every 60 ms
    const replayed = () => rC.got.filter((o) => o.t === 'msg' && o.rp === 1).length;
    await clock.advance(300);
    await waitFor(() => rB.syncDone.has(req.rid) && replayed() === 1, 'B saw A answer');
    await clock.advance(60);
    await waitFor(() => replayed() === 2);
    await clock.advance(60);
    await waitFor(() => replayed() === 3, 'C caught up');
    // B's own wait ends; having seen the answer it stays quiet
    await clock.advance(2500);
    await barrier(rB, [tC]);
    await barrier(rA, [tC]);

    assert.equal(tA.distinct(ask), 1, 'one sync? although three brokers subscribed');
    assert.equal(tC.distinct((o) => o.t === 'sync!'), 3, 'one answer (the other two are the barriers)');
    assert.equal(tC.distinct((o) => o.t === 'msg' && o.rp === 1), 3, 'only one member replayed');
    assert.deepEqual(rC.msgs.map((m) => m.text), ['one', 'two', 'three'], 'a held message is not added again');
    for (const m of sent) {
      const got = rC.byId.get(m.mid);
      assert.equal(got.ts, m.ts, 'a replay keeps its first ts');
      assert.equal(got.from, m.from);
      assert.equal(told('incoming', rC, m.mid), m === sent[0] ? 0 : 1);
    }
    for (const r of [rA, rB, rC]) r.stop();
  });
});

// ------------------------------------------------------------------ connection rules

describe('connecting', () => {
  test('a room that reaches no broker shows offline after 12 s with the reason', async () => {
    const clock = fakeClock();
    const dev = device('Ann', { clock, brokers: ['ws://127.0.0.1:9/mqtt'] });
    const room = join(dev, newSecret());
    await waitFor(() => room.lastError === 'connection error', 'the client error is kept');
    assert.equal(room.status, 'connecting');
    await clock.advance(11999);
    assert.equal(room.status, 'connecting');
    await clock.advance(1);
    assert.equal(room.status, 'offline');
    assert.ok(told('roomChanged', room) >= 1);
    room.stop();
  });

  test('fixed client ids and kept sessions only for the copy that holds the lock; the will says bye', async () => {
    const clock = fakeClock();
    const secret = newSecret();
    const P = device('Pat', { clock, brokers: urls(), persOk: true });
    const Q = device('Quin', { clock, brokers: urls(), persOk: false });
    const rP = join(P, secret);
    const rQ = join(Q, secret);
    await Promise.all([online(rP, 3), online(rQ, 3)]);

    const base = createHash('sha256').update(`vq-cid|${P.store.get('vq.cs')}|${secret}`).digest('hex').slice(0, 16);
    assert.match(P.store.get('vq.cs'), /^[A-Za-z0-9_-]{16}$/);
    assert.equal(rP.cidBase, base);
    brokers.forEach((b, i) => {
      const fixed = b.broker.clients['vq' + base + i];
      assert.ok(fixed, 'fixed id at broker ' + i);
      assert.equal(fixed.clean, false);
      const others = Object.values(b.broker.clients).filter((c) => /^vq-[A-Za-z0-9_-]{12}$/.test(c.id));
      assert.ok(others.some((c) => c.clean === true), 'random id with a clean session');
    });
    assert.equal(rQ.cidBase, '');

    await waitFor(() => rQ.members.get(P.me.id)?.online, 'P online at Q');
    brokers[1].dropClient('vq' + base + 1);
    await waitFor(() => rQ.got.some((o) => o.t === 'bye' && o.id === P.me.id), 'the will reached Q');
    assert.equal(rQ.got.find((o) => o.t === 'bye').sts, undefined, 'sealed once, never late');
    rP.stop();
    rQ.stop();
  });
});

// ------------------------------------------------------------------ receiving, without a network

/** A room on a device that reaches no broker: everything it is handed is handled locally. */
// A room's start derives its key with Web Crypto, which runs in real time, and then arms the
// connection watchdog on the test's clock. Tests that count the room's announcements wait for
// that start, so the watchdog's status change cannot fall into the span they count.
async function booted(room) {
  while (!room.key && room.status === 'connecting' && !room.dead) await new Promise((resolve) => setImmediate(resolve));
  return room;
}

function offlineRoom(extra = {}) {
  const clock = fakeClock();
  const dev = device('Ann', { clock, brokers: [] });
  const room = join(dev, newSecret(), extra);
  return { clock, dev, room, now: () => clock.now() };
}

const other = { id: 'other001', name: 'Olga', color: '#3fb5b8' };
const msg = (fields) => ({ t: 'msg', mid: b64u(rnd(9)), from: other.id, name: other.name, color: other.color, text: 'x', ...fields });

describe('receiving', () => {
  test('entry checks: lateness, missed rings, malformed objects and old secrets', withDeps(['legacyHello'], async () => {
    const { room, now, dev } = offlineRoom();
    const legacy = offlineRoom({ legacyOf: 'x' });
    const hellos = [];
    deps.legacyHello = (r, o) => hellos.push([r, o.id]);

    for (const bad of [null, 'msg', 42, [], {}, { t: 5 }, { t: 'nonsense', mid: 'a' }]) room.handle(bad);
    assert.equal(room.msgs.length, 0);

    const cases = [
      ['typing 5 min + 1 ms old', { t: 'typing', from: other.id, on: true, sts: now() - 300001 }, () => !room.typing.has(other.id)],
      ['typing exactly 5 min old', { t: 'typing', from: other.id, on: true, sts: now() - 300000 }, () => room.typing.has(other.id)],
      ['typing from myself', { t: 'typing', from: dev.me.id, on: true }, () => !room.typing.has(dev.me.id)],
      ['msg an hour old', msg({ mid: 'late-msg', sts: now() - 3600000 }), () => room.byId.has('late-msg')],
    ];
    for (const [what, o, ok] of cases) {
      room.handle(o);
      assert.ok(ok(), what);
    }

    const ring = { t: 'call', k: 'ring', cid: 'c1', from: other.id, name: 'Olga', color: '#3fb5b8', video: true, sts: now() - 300001 };
    room.handle(ring);
    room.handle({ ...ring, from: dev.me.id });
    room.handle({ ...ring, sts: now() });
    legacy.room.handle(ring);
    const calls = events.filter((e) => e.name === 'logCall' && (e.room === room || e.room === legacy.room));
    assert.deepEqual(calls.map((e) => [e.room, e.details]), [
      [room, { cid: 'c1', dir: 'in', missed: true, video: true, from: other.id, name: 'Olga', color: '#3fb5b8', t: ring.sts }],
    ]);

    legacy.room.handle(msg({ mid: 'legacy-msg' }));
    legacy.room.handle({ t: 'hello', id: other.id, name: 'Olga' });
    assert.equal(legacy.room.msgs.length, 0);
    assert.equal(legacy.room.members.size, 0);
    assert.deepEqual(hellos, [[legacy.room, other.id]]);
    room.stop();
    legacy.room.stop();
  }));

  test('a received message is held to its limits', withDeps(['cleanCard'], async () => {
    deps.cleanCard = (c) => (c && typeof c.type === 'string' ? { ...c } : null);
    const { room, now, dev } = offlineRoom();
    const long = 'y'.repeat(5000);
    const bytes = (n) => new Uint8Array(n).fill(7);
    const cases = [
      // [what, object, bytes, expected fields of the record, or null when not added]
      ['text, name and ids cut', { text: long, name: 'n'.repeat(50), mid: 'M'.repeat(50), from: 'F'.repeat(50) }, null,
        { text: long.slice(0, 4000), name: 'n'.repeat(40), mid: 'M'.repeat(40), from: 'F'.repeat(40) }],
      ['empty name and odd colour', { name: '', color: 'red;background:url(x)' }, null, { name: 'Guest', color: '#4a9bd8' }],
      ['non-text fields', { text: { a: 1 }, name: 7, ts: 'soon' }, null, { text: '', name: 'Guest', ts: now() }],
      ['reply cut', { reply: { mid: 'r'.repeat(50), name: 'n'.repeat(50), text: 't'.repeat(200) } }, null,
        { reply: { mid: 'r'.repeat(40), name: 'n'.repeat(40), text: 't'.repeat(120) } }],
      ['img with a page type becomes a file', { att: { kind: 'img', name: 'a/../b.html', mime: 'text/html', dur: 9999 } }, bytes(10),
        { att: { kind: 'file', name: 'a_.._b.html', mime: 'text/html', size: 10, dur: 3600, state: 'done' } }],
      ['voice needs audio', { att: { kind: 'voice', name: 'v.ogg', mime: 'audio/ogg; codecs=opus', dur: 3 } }, bytes(4),
        { att: { kind: 'voice', name: 'v.ogg', mime: 'audio/ogg', size: 4, dur: 3, state: 'done' } }],
      ['unknown kind', { att: { kind: 'exe', name: 'x', mime: 'video/mp4', dur: -5 } }, bytes(1),
        { att: { kind: 'file', name: 'x', mime: 'video/mp4', size: 1, dur: 0, state: 'done' } }],
      ['inline bytes up to INLINE_MAX + 1024', { att: { kind: 'file', name: 'f', mime: 'application/zip' } }, bytes(INLINE_MAX + 1024),
        { att: { kind: 'file', name: 'f', mime: 'application/zip', size: INLINE_MAX + 1024, dur: 0, state: 'done' } }],
      ['one byte more: no attachment', { att: { kind: 'file', name: 'f', mime: 'application/zip' } }, bytes(INLINE_MAX + 1025), { att: null }],
      ['offered device to device', { att: { kind: 'video', name: 'big.mp4', mime: 'video/mp4', size: 1e13, p2p: 'P'.repeat(30) } }, null,
        { att: { kind: 'video', name: 'big.mp4', mime: 'video/mp4', size: MAX_FILE, dur: 0, p2p: 'P'.repeat(20), state: 'ready' } }],
      ['neither bytes nor offer', { att: { kind: 'img', name: 'i.png', mime: 'image/png' } }, null, { att: null }],
      ['sticker without an image loses its card', { card: { type: 'sticker' } }, null, { card: null }],
      ['sticker on an image keeps it', { card: { type: 'sticker' }, att: { kind: 'img', name: 's.webp', mime: 'image/webp' } }, bytes(3),
        { card: { type: 'sticker' } }],
      ['forwarded only when true', { fwd: 'yes' }, null, { fwd: false }],
      ['ttl still running', { ts: now() - 1000, ttl: 60 }, null, { exp: now() - 1000 + 60000 }],
      ['ttl held to 90 days', { ts: now(), ttl: 1e12 }, null, { exp: now() + 90 * 86400 * 1000 }],
      ['ttl already over', { ts: now() - 61000, ttl: 60 }, null, null],
      ['mid not a text', { mid: 12 }, null, null],
    ];
    for (const [what, fields, b, want] of cases) {
      const o = msg({ mid: b64u(rnd(9)), ...fields });
      const before = room.msgs.length;
      room.handle(o, b);
      if (!want) {
        assert.equal(room.msgs.length, before, what);
        continue;
      }
      const m = room.byId.get(String(o.mid).slice(0, 40));
      assert.equal(room.msgs.length, before + 1, what);
      for (const [k, v] of Object.entries(want)) {
        if (k === 'att' && v) {
          const { blob, url, gone, ...att } = m.att;
          assert.deepEqual(att, v, what);
          assert.equal(!!blob, v.state === 'done', what + ': bytes held');
          if (blob) {
            assert.equal(blob.size, v.size, what);
            assert.equal(blob.type, v.kind === 'file' ? 'application/octet-stream' : v.mime, what + ': type of the bytes');
          }
        } else {
          assert.deepEqual(m[k], v, what + ': ' + k);
        }
      }
    }

    // a copy, a removed sender and a locked chat
    const first = msg({ mid: 'dup' });
    room.handle(first);
    room.handle({ ...first, text: 'changed' });
    assert.equal(room.byId.get('dup').text, 'x');
    room.chat.meta = { v: 2, admins: ['admin001'], removed: ['gone0001'], lockSend: true };
    room.handle(msg({ mid: 'by-removed', from: 'gone0001' }));
    room.handle(msg({ mid: 'by-member', from: other.id }));
    room.handle(msg({ mid: 'by-admin', from: 'admin001' }));
    room.handle(msg({ mid: 'by-me', from: dev.me.id }));
    assert.deepEqual(['by-removed', 'by-member', 'by-admin', 'by-me'].map((id) => room.byId.has(id)), [false, false, true, true]);
    assert.equal(room.byId.get('by-me').mine, true);
    assert.equal(told('incoming', room, 'by-me'), 0);
    room.stop();
  }));

  test('hello: members, pinned keys, photos, settings versions and the chat name', withDeps(['askPhoto', 'sendMetaSoon', 'pics', 'saveChats', 'savePics'], async () => {
    const { room, dev } = offlineRoom();
    const asked = [];
    const metaResent = [];
    deps.askPhoto = (r, id) => asked.push(id);
    deps.sendMetaSoon = (r) => metaResent.push(r);
    deps.pics = { other001: { ph: 'abc', d: 'data:image/png;base64,AAAA', t: 1 } };
    deps.saveChats = () => {};
    deps.savePics = () => {};
    room.chat.meta = { v: 3, admins: [], removed: [] };

    const helloAt = room.helloAt;
    room.handle({ t: 'hello', id: other.id, name: 'Olga', color: '#3fb5b8', title: 'Family', ek: 'K1', ph: 'abc', mv: 1, re: true });
    assert.equal(room.helloAt, helloAt, 'an answer is not answered');
    assert.deepEqual(room.chat.pins, { [other.id]: 'K1' });
    assert.equal(room.chat.name, 'Family', 'the default name takes the announced title');
    assert.deepEqual(asked, [], 'same photo hash: nothing asked');
    assert.deepEqual(metaResent, [room], 'an older settings version gets ours');

    room.handle({ t: 'hello', id: other.id, name: 'Olga B', title: 'Other name', ek: 'K2', ph: 'def', mv: 3 });
    assert.equal(room.helloAt, room.env.now(), 'a hello is answered');
    assert.equal(room.chat.pins[other.id], 'K1', 'the first key stays pinned');
    assert.equal(room.chat.name, 'Family', 'a named chat keeps its name');
    assert.equal(room.members.get(other.id).name, 'Olga B');
    assert.deepEqual(asked, [other.id]);
    assert.equal(metaResent.length, 1);

    room.handle({ t: 'hello', id: 'third001', ek: 'k'.repeat(120), ph: '' });
    room.handle({ t: 'hello', id: other.id, ph: '' });
    assert.equal('third001' in room.chat.pins, false, 'a key of 120 characters is not pinned');
    assert.equal(room.members.get('third001').name, 'Guest');
    assert.equal('other001' in deps.pics, false, 'an empty photo hash forgets the photo');

    room.handle({ t: 'hello', id: dev.me.id, name: 'me' });
    assert.equal(room.members.has(dev.me.id), false);
    room.handle({ t: 'bye', id: other.id });
    assert.equal(room.members.get(other.id).online, false);
    room.stop();
  }));

  test('members fall offline 150 s after their last sign of life; a replayed message is no sign', async () => {
    const { room, clock } = offlineRoom();
    await booted(room);
    room.handle({ t: 'hello', id: 'olga0001', name: 'Olga' });
    room.handle({ t: 'hello', id: 'pete0001', name: 'Pete' });
    await clock.advance(100000);
    room.handle(msg({ from: 'olga0001' }));
    room.handle(msg({ from: 'pete0001', rp: 1 }));
    await clock.advance(50000);
    assert.deepEqual(room.onlineOthers().map((m) => m.id), ['olga0001', 'pete0001'], 'exactly 150 s is not yet gone');
    const changes = told('roomChanged', room);
    await clock.advance(15000);
    assert.deepEqual(room.onlineOthers().map((m) => m.id), ['olga0001']);
    assert.equal(told('roomChanged', room), changes + 1);
    room.stop();
  });

  test('votes keep distinct valid choices; the same object handled twice leaves the same state', withDeps(['setPinLocal', 'saveChats'], async () => {
    const { room, now } = offlineRoom();
    const pins = [];
    deps.setPinLocal = (r, mid, on) => pins.push([mid, on]);
    deps.saveChats = () => {};
    room.addMsg(newRecord({ mid: 'poll', from: other.id, ts: now(), card: { type: 'poll', q: 'Q', opts: ['a', 'b', 'c'], multi: true } }));
    room.addMsg(newRecord({ mid: 'one', from: other.id, ts: now(), card: { type: 'poll', q: 'Q', opts: ['a', 'b', 'c'], multi: false } }));
    const votes = [
      ['poll', [5, 1, 1, -2], [1]],
      ['poll', [2, 0, 1.5, '1'], [2, 0]],
      ['one', [2, 0], [2]],
      ['poll', [], undefined],
    ];
    for (const [mid, sel, want] of votes) {
      room.handle({ t: 'vote', mid, from: other.id, sel });
      assert.deepEqual(room.byId.get(mid).votes[other.id], want, JSON.stringify(sel));
    }

    const mine = room.sendMsg({ text: 'mine' });
    const snapshot = () => JSON.stringify({ msgs: room.msgs.map(storedForm), ttl: room.chat.ttl, ttlAt: room.chat.ttlAt, preview: room.preview });
    const objects = [
      msg({ mid: 'twice', text: 'hi' }),
      { t: 'react', mid: 'twice', emoji: '🎉', from: other.id, on: true },
      { t: 'react', mid: '__proto__', emoji: '__proto__', from: other.id, on: true },
      { t: 'seen', from: other.id, mids: [mine.mid, 'nothing'] },
      { t: 'edit', mid: 'twice', text: 'hi again', from: other.id },
      { t: 'vote', mid: 'poll', from: other.id, sel: [1, 2] },
      { t: 'vote', mid: 'poll', from: '__proto__', sel: [0] },
      { t: 'pin', mid: 'twice', on: true, from: other.id },
      { t: 'ttl', ttl: 3600, at: now(), from: other.id },
      { t: 'del', mid: 'twice', from: other.id },
    ];
    for (const o of objects) {
      room.handle(structuredClone(o));
      const once = snapshot();
      room.handle(structuredClone(o));
      assert.equal(snapshot(), once, o.t + ' handled twice');
    }
    assert.deepEqual(room.byId.get(mine.mid).seenBy, [other.id]);
    assert.deepEqual(Object.keys(room.byId.get('poll').votes).sort(), ['__proto__', other.id].sort());
    assert.equal(Object.getPrototypeOf(room.byId.get('poll').votes), Object.prototype, 'received keys stay plain keys');
    assert.deepEqual([room.chat.ttl, room.chat.ttlAt], [3600, now()]);
    room.handle({ t: 'ttl', ttl: 60, at: now() - 1, from: other.id });
    assert.equal(room.chat.ttl, 3600, 'an older setting loses');
    assert.deepEqual(pins, [['twice', true], ['twice', true]]);
    room.chat.meta = { v: 1, admins: [], removed: [other.id] };
    room.handle({ t: 'pin', mid: 'twice', on: false, from: other.id });
    assert.equal(pins.length, 2, 'a removed member cannot pin');
    room.stop();
  }));
});

// ------------------------------------------------------------------ history

describe('history', () => {
  test('350 messages keep the last 300 in the stored form, and a reload brings them back', async () => {
    const { room, clock, dev, now } = offlineRoom();
    const t0 = now() - 1000;
    for (let i = 0; i < 350; i++) room.handle(msg({ mid: 'm' + i, ts: t0 + i, text: 'n' + i }));
    room.sendMsg({ text: 'own last' });
    assert.equal(dev.store.get('vq.h.' + room.chat.secret, null), null, 'written only after 400 ms');
    await clock.advance(400);
    const stored = dev.store.get('vq.h.' + room.chat.secret, null);
    assert.equal(stored.length, 300);
    assert.equal(stored[0].mid, 'm51');
    assert.deepEqual(Object.keys(stored[0]), [
      'mid', 'from', 'name', 'color', 'ts', 'text', 'reply', 'edited', 'reacts', 'seenBy', 'card', 'fwd', 'votes', 'star', 'att',
    ]);
    assert.deepEqual(stored[0], {
      mid: 'm51', from: other.id, name: 'Olga', color: '#3fb5b8', ts: t0 + 51, text: 'n51', reply: null, edited: false,
      reacts: {}, seenBy: [], card: null, fwd: false, votes: null, star: false, att: null,
    });

    const again = join(dev, room.chat.secret, { ...room.chat });
    assert.equal(again.msgs.length, 300);
    assert.equal(again.msgs[0].mid, 'm51');
    const last = again.msgs[299];
    assert.equal(last.text, 'own last');
    assert.equal(last.mine, true);
    assert.equal(again.msgs[0].mine, false);
    assert.ok(again.msgs.every((m) => m.mySeen));
    assert.deepEqual(again.msgs.filter((m) => m.pending).map((m) => m.text), ['own last'], 'still waiting after the reload');
    assert.deepEqual(again.outbox.map((e) => e.mid), [last.mid]);
    assert.equal(again.lastTs, last.ts);
    assert.equal(again.preview, 'You: own last');
    room.stop();
    again.stop();
  });

  test('kept files come back after a reload; fetchable and gone ones show as such', async () => {
    const { room, dev } = offlineRoom();
    const png = new Uint8Array([137, 80, 78, 71, 1, 2, 3]);
    const own = room.sendMsg({ text: '', att: { kind: 'img', name: 'a.png', mime: 'image/png', size: png.length, dur: 0 }, bytes: png });
    const ownBig = room.sendMsg({
      text: '', att: { kind: 'file', name: 'big.zip', mime: 'application/zip', size: 5, p2p: 'offer1' }, blob: new Blob(['12345']),
    });
    room.handle(msg({ mid: 'in-img', att: { kind: 'img', name: 'b.png', mime: 'image/png' } }), png);
    room.handle(msg({ mid: 'in-p2p', att: { kind: 'file', name: 'c.bin', mime: '', size: 9e9, p2p: 'offer2' } }));
    room.handle(msg({ mid: 'in-lost', att: { kind: 'img', name: 'd.png', mime: 'image/png' } }), png);
    const secret = room.chat.secret;
    await dev.idb.del(secret + '|in-lost');
    assert.deepEqual([...dev.idb.items.keys()].sort(), [secret + '|' + own.mid, secret + '|' + ownBig.mid, secret + '|in-img'].sort());
    room.saveNow();
    deps.offers.clear();

    const again = join(dev, secret, { ...room.chat });
    const state = (mid) => again.byId.get(mid).att.state;
    await waitFor(() => told('attChanged', again) === 4, 'restored');
    assert.deepEqual(
      [own.mid, ownBig.mid, 'in-img', 'in-p2p', 'in-lost'].map(state),
      ['done', 'done', 'done', 'ready', 'gone'],
    );
    assert.deepEqual(new Uint8Array(await again.byId.get('in-img').att.blob.arrayBuffer()), png);
    assert.equal(again.byId.get('in-lost').att.blob, null);
    assert.equal(deps.offers.get('offer1').m, again.byId.get(ownBig.mid), 'own offered file is offered again');
    assert.equal(deps.offers.has('offer2'), false);
    assert.deepEqual(again.byId.get('in-p2p').att.size, MAX_FILE);
    room.stop();
    again.stop();
  });

  test('deleting a message drops its kept file and its place in the outbox; leaving forgets the chat', async () => {
    const { room, clock, dev } = offlineRoom();
    const secret = room.chat.secret;
    const bytes = new Uint8Array([1, 2, 3]);
    const m = room.sendMsg({ text: 'pending', att: { kind: 'file', name: 'f', mime: 'application/zip', size: 3 }, bytes });
    const keep = room.sendMsg({ text: 'stays pending' });
    assert.equal(room.outbox.length, 2);
    room.editMsg(keep.mid, 'edited before it went out');
    assert.equal(room.outbox.length, 2, 'an edit of a message that has not gone out needs no edit object');
    room.deleteMsg(m.mid, true);
    assert.equal(room.byId.has(m.mid), false);
    assert.deepEqual(room.outbox.map((e) => e.mid), [keep.mid], 'nor does deleting it');
    await waitFor(() => !dev.idb.items.has(secret + '|' + m.mid), 'kept file deleted');
    assert.equal(room.preview, 'You: edited before it went out');

    dev.idb.items.set(secret + 'X|other', { blob: null });
    dev.idb.items.set(secret + '|x', { blob: null });
    room.save();
    room.destroy();
    await clock.advance(1000);
    assert.equal(dev.store.get('vq.h.' + secret, null), null, 'no history written after leaving');
    await waitFor(() => !dev.idb.items.has(secret + '|x'));
    assert.ok(dev.idb.items.has(secret + 'X|other'), 'a chat whose secret merely starts the same keeps its files');

    const legacy = offlineRoom({ legacyOf: 'main' });
    legacy.room.addMsg(newRecord({ mid: 'l1', ts: 1 }));
    legacy.room.saveNow();
    assert.equal(legacy.dev.store.items.size, 0, 'an old secret keeps no history');
    legacy.room.stop();
  });
});

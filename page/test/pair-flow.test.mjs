// Connect with a code, both sides, in one process: simulated devices with key pairs of their
// own meet on the code's channel through two real Aedes brokers with the page's MQTT client.
// The sides' timers run on a fake clock, so the 4 s knocks, the 45 s and 3 minute time-outs,
// the 10 minute code life and the answers at 0, 2.5 and 6 s are stepped through, not waited
// for. An independent subscriber opens the channel's frames with the key derived here.
import './helpers/page-in-node.mjs';
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, webcrypto } from 'node:crypto';
import mqtt from '../src/relay/mqtt.js';
import { openBox } from '../src/relay/wire.js';
import { b64u, rnd } from '../src/core/bytes.js';
import { makePair, openText, pairwiseKey, sealText } from '../src/groups/ek-crypto.js';
import { CODE_TTL_MS, formatCode, typedCode } from '../src/groups/pair-code.js';
import { openPairChannel } from '../src/groups/pair-channel.js';
import { startHostCode } from '../src/groups/pair-host-flow.js';
import { startJoinCode } from '../src/groups/pair-join-flow.js';
import { HOST_TEXTS, JOIN_TEXTS, NO_ANSWER_MS, UNHEARD_MS } from '../src/groups/pair-rules.js';
import { startBroker } from './helpers/aedes-broker.mjs';
import { fakeClock } from './helpers/fake-clock.mjs';
import { device, waitFor } from './helpers/devices.mjs';

let brokers;
before(async () => {
  brokers = await Promise.all([startBroker(), startBroker()]);
});
const ended = [];
after(async () => {
  for (const fn of ended) fn();
  await Promise.all(brokers.map((b) => b.close()));
});
const urls = () => brokers.map((b) => b.url);

/** A device's personal key pair, as the page's keys module offers it. */
async function keysOf() {
  const p = await makePair();
  const pairwise = (pub) => pairwiseKey(p.priv, pub);
  return {
    pub: p.pub,
    ready: async () => p,
    myEk: () => p.pub,
    wrapFor: async (pub, secret) => sealText(await pairwise(pub), secret),
    unwrapFrom: async (pub, box) => {
      try {
        return await openText(await pairwise(pub), box);
      } catch {
        return null;
      }
    },
  };
}

/** A person: a device on the shared clock with keys, and what its flows told it. */
async function person(name, clock) {
  const dev = device(name, { clock, brokers: urls() });
  dev.keys = await keysOf();
  dev.told = { status: [], tick: [], ask: [], expired: 0, failed: [], connected: [] };
  dev.on = {
    status: (t) => dev.told.status.push(t),
    tick: (ms) => dev.told.tick.push(ms),
    ask: (p) => dev.told.ask.push(p),
    expired: () => dev.told.expired++,
    failed: (t) => dev.told.failed.push(t),
    connected: (r) => dev.told.connected.push(r),
  };
  // what its channel received, seen beside the flow (the real channel, only watched)
  dev.heard = [];
  dev.open = (code, h) => openPairChannel(code, { ...h, onObject: (o) => (dev.heard.push(o), h.onObject(o)) });
  return dev;
}

async function host(dev) {
  const ctl = await startHostCode({ env: dev.env, keys: dev.keys, randomBytes: rnd, on: dev.on, open: dev.open });
  ended.push(() => ctl.close());
  return ctl;
}

async function joiner(dev, code) {
  const ctl = await startJoinCode(code, { env: dev.env, keys: dev.keys, on: dev.on, open: dev.open });
  ended.push(() => ctl.cancel());
  return ctl;
}

/** An independent subscriber of a code's channel on every broker: opens what it can. */
async function watcher(code) {
  const text = 'vq-pair:' + code;
  const topic = 'vqv1/vq' + createHash('sha256').update('vq-room:' + text).digest('hex').slice(0, 30);
  const raw = createHash('sha256').update('vq-key:' + text).digest();
  const key = await webcrypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['decrypt']);
  const w = { seen: [], frames: 0, clients: [] };
  for (const url of urls()) {
    const c = mqtt.connect(url, { clientId: 'watch-' + b64u(rnd(6)), clean: true, keepalive: 60 });
    w.clients.push(c);
    c.on('connect', () => c.subscribe(topic, { qos: 1 }, () => (c.ready = true)));
    c.on('message', (t, p) => {
      w.frames++;
      openBox(key, { iv: p.subarray(12, 24), d: p.subarray(24) })
        .then(({ obj }) => w.seen.push({ id: Buffer.from(p.subarray(0, 8)).toString('hex'), obj }))
        .catch(() => {});
    });
  }
  await waitFor(() => w.clients.every((c) => c.ready), 'watcher subscribed');
  w.distinct = (pred) => new Set(w.seen.filter((x) => pred(x.obj)).map((x) => x.id)).size;
  w.publish = (bytes) => w.clients[0].publish(topic, bytes, { qos: 0 });
  w.close = () => w.clients.forEach((c) => c.end());
  ended.push(w.close);
  return w;
}

/** Ids of the pairing channels' clients connected to a broker (random "vq-" ids). */
const channelClients = (b) => Object.keys(b.broker.clients).filter((id) => id.startsWith('vq-'));

const typedLoosely = (code) => ' ' + formatCode(code).toLowerCase().replace(/-/g, '  ') + ' ';

describe('a code typed in lower case with blanks', () => {
  const clock = fakeClock();
  let A, B, w, codeA, joinB;

  before(async () => {
    [A, B] = await Promise.all([person('Ann', clock), person('Bob', clock)]);
  });

  test('the code shows at once, with its channel connecting and then waiting', async () => {
    codeA = await host(A);
    assert.match(codeA.code, /^[A-HJKMNP-Z2-9]{12}$/);
    assert.equal(codeA.state, 'open');
    assert.deepEqual(A.told.status, [HOST_TEXTS.connecting]);
    assert.deepEqual(A.told.tick, [CODE_TTL_MS]);
    await waitFor(() => A.told.status.includes(HOST_TEXTS.waiting), 'host waiting');
    await waitFor(() => brokers.every((b) => channelClients(b).length === 1), 'the channel on every broker');
    w = await watcher(codeA.code);
  });

  test('the friend knocks every 4 s; the owner is asked once, and the friend hears it was seen', async () => {
    const code = typedCode(typedLoosely(codeA.code));
    assert.equal(code, codeA.code);
    joinB = await joiner(B, code);
    assert.deepEqual(B.told.status, [JOIN_TEXTS.looking]);
    await waitFor(() => B.told.status.includes(JOIN_TEXTS.knocking), 'knocking');
    await waitFor(() => A.told.ask.length === 1, 'the owner asked');
    const asked = A.told.ask[0];
    assert.deepEqual({ ...asked }, { id: B.me.id, name: 'Bob', color: B.me.color, ek: B.keys.pub });
    assert.equal(codeA.state, 'asking');
    await waitFor(() => B.told.status.includes(JOIN_TEXTS.seen), 'seen');
    assert.equal(joinB.state, 'heard');
    // the knocks go on; the owner, asking already, is not asked again
    await clock.advance(4000);
    await clock.advance(4000);
    await waitFor(() => w.distinct((o) => o.t === 'pj') === 3, 'three knocks');
    await waitFor(() => A.heard.filter((o) => o.t === 'pj').length >= 3, 'the owner got them');
    assert.equal(A.told.ask.length, 1);
    // the countdown went on under the question
    assert.deepEqual(A.told.tick.slice(-2), [CODE_TTL_MS - 7000, CODE_TTL_MS - 8000]);
  });

  test('"Accept": both sides hold the same new secret; the answer goes out at 0, 2.5 and 6 s', async () => {
    const got = await codeA.accept();
    assert.equal(codeA.state, 'accepted');
    assert.match(got.secret, /^[A-Za-z0-9_-]{22}$/);
    assert.equal(got.person.id, B.me.id);
    await waitFor(() => B.told.connected.length === 1, 'the friend connected');
    assert.deepEqual(B.told.connected[0], { secret: got.secret, id: A.me.id, name: 'Ann', color: A.me.color });
    assert.equal(joinB.state, 'connected');
    assert.deepEqual(B.told.failed, []);
    // the secret is only readable for Bob: sealed for his key
    const pa = w.seen.find((x) => x.obj.t === 'pa').obj;
    assert.deepEqual(Object.keys(pa).sort(), ['c', 'color', 'ek', 'id', 'iv', 'name', 'sts', 't', 'to']);
    assert.equal(pa.to, B.me.id);
    assert.equal(pa.ek, A.keys.pub);
    assert.ok(!JSON.stringify(w.seen).includes(got.secret), 'the secret never travels in the clear');
    assert.equal(w.distinct((o) => o.t === 'pa'), 1);
    await clock.advance(2500);
    await waitFor(() => w.distinct((o) => o.t === 'pa') === 2, 'second answer');
    await clock.advance(3500);
    await waitFor(() => w.distinct((o) => o.t === 'pa') === 3, 'third answer');
    // the friend's channel closed on success; the owner's closes 9 s after "Accept"
    await waitFor(() => brokers.every((b) => channelClients(b).length === 1), 'the friend left the channel');
    await clock.advance(3000);
    await waitFor(() => brokers.every((b) => channelClients(b).length === 0), 'the owner left the channel');
    await clock.advance(60000);
    assert.equal(w.distinct((o) => o.t === 'pa'), 3, 'no fourth answer');
    assert.equal(w.distinct((o) => o.t === 'pbye'), 0, 'a clean leave publishes no goodbye');
  });
});

describe('a second request, and declining', () => {
  const clock = fakeClock();
  let A, B, C, codeA, joinB, joinC;

  test('a request while the question shows is ignored; "Decline" ends both the request and the code', async () => {
    [A, B, C] = await Promise.all([person('Ann', clock), person('Bob', clock), person('Cyd', clock)]);
    codeA = await host(A);
    await waitFor(() => A.told.status.includes(HOST_TEXTS.waiting), 'host waiting');
    joinB = await joiner(B, codeA.code);
    await waitFor(() => A.told.ask.length === 1 && B.told.status.includes(JOIN_TEXTS.seen), 'Bob asked about');
    joinC = await joiner(C, codeA.code);
    await waitFor(() => A.heard.some((o) => o.t === 'pj' && o.id === C.me.id), 'Cyd knocked');
    assert.equal(A.told.ask.length, 1);
    assert.equal(A.told.ask[0].id, B.me.id);
    assert.ok(!C.heard.some((o) => o.t === 'ps' && o.to === C.me.id), 'Cyd is not told he was seen');

    assert.equal(codeA.decline(), true);
    assert.equal(codeA.state, 'declined');
    await waitFor(() => B.told.failed.length === 1, 'Bob told');
    assert.deepEqual(B.told.failed, [JOIN_TEXTS.declined]);
    assert.equal(joinB.state, 'declined');
    assert.equal(await codeA.accept(), null, 'nothing left to accept');
    assert.equal(codeA.decline(), false);

    // Cyd knocks on a dead code until he gives up
    await clock.advance(UNHEARD_MS - 1000);
    assert.deepEqual(C.told.failed, []);
    await clock.advance(1000);
    assert.deepEqual(C.told.failed, [JOIN_TEXTS.unheard]);
    assert.equal(joinC.state, 'timedout');
    assert.equal(A.told.ask.length, 1);
  });
});

describe('time-outs', () => {
  test('a code nobody has: "No phone is waiting…" after 45 s, not before', async () => {
    const clock = fakeClock();
    const B = await person('Bob', clock);
    const joinB = await joiner(B, 'ABCDEFGHJKMN');
    await waitFor(() => B.told.status.includes(JOIN_TEXTS.knocking), 'knocking');
    await clock.advance(UNHEARD_MS - 1);
    assert.equal(joinB.state, 'looking');
    await clock.advance(1);
    assert.deepEqual(B.told.failed, [JOIN_TEXTS.unheard]);
    await waitFor(() => brokers.every((b) => channelClients(b).length === 0), 'channel closed');
  });

  test('seen but never decided: "No answer…" after 3 minutes', async () => {
    const clock = fakeClock();
    const [A, B] = await Promise.all([person('Ann', clock), person('Bob', clock)]);
    const codeA = await host(A);
    await waitFor(() => A.told.status.includes(HOST_TEXTS.waiting), 'host waiting');
    const joinB = await joiner(B, codeA.code);
    await waitFor(() => B.told.status.includes(JOIN_TEXTS.seen), 'seen');
    await clock.advance(UNHEARD_MS);
    assert.equal(joinB.state, 'heard', 'heard: the 45 s rule does not apply');
    await clock.advance(NO_ANSWER_MS - UNHEARD_MS - 1);
    assert.equal(joinB.state, 'heard');
    await clock.advance(1);
    assert.deepEqual(B.told.failed, [JOIN_TEXTS.noAnswer]);
    codeA.close();
    assert.equal(codeA.state, 'closed');
  });

  test('a code nobody types expires after 10 minutes and then answers nobody', async () => {
    const clock = fakeClock();
    const [A, B] = await Promise.all([person('Ann', clock), person('Bob', clock)]);
    const codeA = await host(A);
    await waitFor(() => A.told.status.includes(HOST_TEXTS.waiting), 'host waiting');
    await clock.advance(CODE_TTL_MS - 1000);
    assert.equal(codeA.state, 'open');
    assert.equal(A.told.tick.at(-1), 1000);
    await clock.advance(1000);
    assert.equal(codeA.state, 'expired');
    assert.equal(A.told.status.at(-1), HOST_TEXTS.expired);
    assert.equal(A.told.expired, 1);
    assert.equal(A.told.tick.at(-1), 0);
    await waitFor(() => brokers.every((b) => channelClients(b).length === 0), 'channel closed');
    await joiner(B, codeA.code);
    await clock.advance(UNHEARD_MS);
    assert.deepEqual(B.told.failed, [JOIN_TEXTS.unheard]);
    assert.equal(A.told.ask.length, 0);
  });

  test('a code that expires while the question shows cannot be accepted any more', async () => {
    const clock = fakeClock();
    const [A, B] = await Promise.all([person('Ann', clock), person('Bob', clock)]);
    const codeA = await host(A);
    await waitFor(() => A.told.status.includes(HOST_TEXTS.waiting), 'host waiting');
    await clock.advance(CODE_TTL_MS - 10000);
    await joiner(B, codeA.code);
    // Bob hears that he is seen before the clock runs on, or he would time out as unheard
    await waitFor(() => A.told.ask.length === 1 && B.told.status.includes(JOIN_TEXTS.seen), 'Bob asked about');
    await clock.advance(10000);
    assert.equal(codeA.state, 'expired');
    assert.equal(await codeA.accept(), null);
    await clock.advance(NO_ANSWER_MS);
    assert.deepEqual(B.told.connected, []);
    assert.deepEqual(B.told.failed, [JOIN_TEXTS.noAnswer]);
  });
});

describe('strangers on the channel', () => {
  test('answers not for us, or not sealed for our key, are ignored; the real one still connects', async () => {
    const clock = fakeClock();
    const [A, B, S] = await Promise.all([person('Ann', clock), person('Bob', clock), person('Sly', clock)]);
    const codeA = await host(A);
    await waitFor(() => A.told.status.includes(HOST_TEXTS.waiting), 'host waiting');
    // Sly knows the code too and talks first
    let slyReady = false;
    const sly = S.open(codeA.code, { env: S.env, onReady: () => (slyReady = true), onObject: () => {} });
    ended.push(() => sly.close());
    await waitFor(() => slyReady, 'Sly on the channel');
    const joinB = await joiner(B, codeA.code);
    await waitFor(() => A.told.ask.length === 1 && B.told.status.includes(JOIN_TEXTS.seen), 'Bob asked about');
    const boxForSly = await S.keys.wrapFor(A.keys.pub, 'SlySecret0000000000001');
    const boxForBob = await S.keys.wrapFor(B.keys.pub, 'SlySecret0000000000002');
    const answers = [
      { t: 'pa', to: 'Someone9', ek: S.keys.pub, id: S.me.id, name: 'Sly', iv: boxForBob.iv, c: boxForBob.c },
      { t: 'pa', to: B.me.id, ek: A.keys.pub, id: A.me.id, name: 'Ann', iv: boxForSly.iv, c: boxForSly.c },
      { t: 'pa', to: B.me.id, ek: S.keys.pub, id: S.me.id, name: 'Sly', iv: boxForBob.iv, c: 'AAAA' + boxForBob.c.slice(4) },
      { t: 'pa', to: B.me.id, ek: S.keys.pub, id: S.me.id, name: 'Sly', iv: boxForBob.iv, c: boxForBob.c, sts: clock.now() - 300001 },
      { t: 'pn', to: 'Someone9' },
    ];
    for (const o of answers) assert.ok(sly.send({ ...o, x: 1 }));
    assert.ok(sly.send({ t: 'ps', to: 'Someone9', x: 2 }));
    await waitFor(() => B.heard.some((o) => o.x === 2), 'Bob got them all');
    assert.equal(B.heard.filter((o) => o.x === 1).length, answers.length - 1, 'the late one was dropped');
    assert.equal(joinB.state, 'heard');
    assert.deepEqual(B.told.connected, []);
    // the owner's own answer still connects him
    const got = await codeA.accept();
    await waitFor(() => B.told.connected.length === 1, 'connected');
    assert.equal(B.told.connected[0].secret, got.secret);
    await clock.advance(9000);
    assert.equal(codeA.chan.ready(), false, 'the owner left the channel');
    assert.equal(B.told.connected[0].id, A.me.id);
  });

  test('fuzz: garbage frames and mangled objects change nothing on either side', async () => {
    const clock = fakeClock();
    const [A, B, S] = await Promise.all([person('Ann', clock), person('Bob', clock), person('Sly', clock)]);
    const codeA = await host(A);
    await waitFor(() => A.told.status.includes(HOST_TEXTS.waiting), 'host waiting');
    // Bob knocks on a code nobody hosts; Sly talks on both channels
    const codeB = codeA.code.startsWith('Z') ? 'Y' + codeA.code.slice(1) : 'Z' + codeA.code.slice(1);
    const joinB = await joiner(B, codeB);
    await waitFor(() => B.told.status.includes(JOIN_TEXTS.knocking), 'knocking');
    const slys = [];
    for (const code of [codeA.code, codeB]) {
      const s = { ready: false, w: await watcher(code) };
      s.chan = S.open(code, { env: S.env, onReady: () => (s.ready = true), onObject: () => {} });
      ended.push(() => s.chan.close());
      slys.push(s);
    }
    await waitFor(() => slys.every((s) => s.ready), 'Sly on both channels');
    const rb = (n) => webcrypto.getRandomValues(new Uint8Array(n));
    const pick = (arr) => arr[rb(1)[0] % arr.length];
    const values = [undefined, null, 0, -1, '', 'x'.repeat(300), [], {}, A.me.id, B.me.id, S.keys.pub.slice(1), 'A'.repeat(119), true];
    const kinds = ['pj', 'ps', 'pn', 'pa', 'pbye', 'hello', '', 7, null];
    for (let i = 0; i < 400; i++) {
      const s = slys[i % 2];
      if (i % 5 === 0) {
        // frames that are short, claim odd part counts, or are not sealed under the code's key
        const f = rb(1 + (rb(1)[0] % 80));
        if (f.length >= 12 && i % 10 === 0) f.set([0, 0, 0, 1], 8);
        s.w.publish(f);
        continue;
      }
      const o = { t: pick(kinds) };
      for (const k of ['to', 'id', 'ek', 'name', 'color', 'iv', 'c', 'sts']) if (rb(1)[0] % 2) o[k] = pick(values);
      // a decline addressed to Bob is a genuine one: anyone with the code may send it
      if (o.t === 'pn' && o.to === B.me.id) o.to = A.me.id;
      assert.ok(s.chan.send(o));
    }
    for (const [s, dev] of [[slys[0], A], [slys[1], B]]) {
      s.chan.send({ t: 'ps', to: 'Someone9', last: 1 });
      await waitFor(() => dev.heard.some((o) => o.last === 1), dev.me.name + ' got everything');
    }
    assert.equal(codeA.state, 'open');
    assert.equal(A.told.ask.length, 0);
    assert.ok(['looking', 'heard'].includes(joinB.state), joinB.state);
    assert.deepEqual(B.told.connected, []);
    assert.deepEqual(B.told.failed, []);
  });
});

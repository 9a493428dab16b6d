// Direct transfers: reading received "fx" signals, and what a real room does with junk, with
// copies, with strangers and with requests for files it does not have (rooms on a real Aedes
// broker; node has no peer connections, so a request it could serve ends in "stop").
import './helpers/page-in-node.mjs';
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Room } from '../src/relay/room.js';
import { deps } from '../src/relay/room-deps.js';
import { b64u, rnd } from '../src/core/bytes.js';
import { SDP_MAX } from '../src/calls/signals.js';
import { readFx } from '../src/xfer/signal-read.js';
import { fxSignal } from '../src/xfer/signal.js';
import { xfers } from '../src/xfer/state.js';
import { startBroker } from './helpers/aedes-broker.mjs';
import { device, realClock, waitFor } from './helpers/devices.mjs';

const pick = (list) => list[Math.floor(Math.random() * list.length)];
const randText = (n) => b64u(rnd(n)).slice(0, n);

describe('reading a signal', () => {
  test('fields are cut to size; without a sender or transfer id it is nothing', () => {
    const long = 'x'.repeat(100);
    assert.deepEqual(readFx({ t: 'fx', k: 'get-too-long-kind', sid: long, from: long, to: long, fid: long }), {
      k: 'get-too-lo', sid: 'x'.repeat(20), from: 'x'.repeat(40), to: 'x'.repeat(40),
    });
    assert.deepEqual(readFx({ k: 'get', sid: 's', from: 'a', to: 'b', fid: long }), { k: 'get', sid: 's', from: 'a', to: 'b', fid: 'x'.repeat(20) });
    assert.deepEqual(readFx({ k: 'get', sid: 's', from: 'a' }), { k: 'get', sid: 's', from: 'a', to: '', fid: '' });
    const nothing = [null, undefined, 'fx', 5, [], {}, { sid: 's' }, { from: 'a' }, { sid: '', from: 'a' }, { sid: 's', from: 7 }, { sid: ['s'], from: 'a' }];
    for (const o of nothing) assert.equal(readFx(o), null, JSON.stringify(o));
  });

  test('offers, answers and candidates keep only what a connection may take', () => {
    const base = { sid: 's', from: 'a', to: 'b' };
    const cases = [
      [{ k: 'offer', sdp: { type: 'offer', sdp: 'v=0' } }, 'sdp', { type: 'offer', sdp: 'v=0' }],
      [{ k: 'offer', sdp: { type: 'answer', sdp: 'v=0' } }, 'sdp', null],
      [{ k: 'answer', sdp: { type: 'answer', sdp: 'x'.repeat(SDP_MAX + 1) } }, 'sdp', null],
      [{ k: 'answer', sdp: 'v=0' }, 'sdp', null],
      [{ k: 'ice', cand: { candidate: 'c', sdpMid: '0', sdpMLineIndex: 0, usernameFragment: 'u' } }, 'cand', { candidate: 'c', sdpMid: '0', sdpMLineIndex: 0 }],
      [{ k: 'ice', cand: 'candidate:1' }, 'cand', null],
      [{ k: 'ice' }, 'cand', null],
    ];
    for (const [o, field, want] of cases) assert.deepEqual(readFx({ ...base, ...o })[field], want, JSON.stringify(o).slice(0, 80));
  });

  test('fuzz: random and mutated objects never throw and give only cut, typed fields', () => {
    const values = () => pick([
      null, undefined, 0, -1, 1e308, NaN, true, '', 'a', randText(1 + Math.floor(Math.random() * 60)), [], ['x'], {}, { toString: 1 },
      'get', 'offer', 'answer', 'ice', 'gone', 'stop', '__proto__', 'constructor', '\u0000\uffff', '😀'.repeat(30),
      { type: 'offer', sdp: randText(20) }, { type: 'answer', sdp: 5 }, { candidate: randText(8), sdpMid: 3, sdpMLineIndex: 'x' },
    ]);
    for (let i = 0; i < 20000; i++) {
      const o = Math.random() < 0.05 ? values() : {};
      if (o && typeof o === 'object') {
        for (const key of ['t', 'k', 'sid', 'from', 'to', 'fid', 'sdp', 'cand', '__proto__', 'extra']) if (Math.random() < 0.7) o[key] = values();
      }
      const s = readFx(o);
      if (s === null) continue;
      assert.ok(typeof s.from === 'string' && s.from.length > 0 && s.from.length <= 40);
      assert.ok(typeof s.sid === 'string' && s.sid.length > 0 && s.sid.length <= 20);
      assert.ok(typeof s.k === 'string' && s.k.length <= 10);
      assert.ok(typeof s.to === 'string' && s.to.length <= 40);
      if ('fid' in s) assert.ok(typeof s.fid === 'string' && s.fid.length <= 20);
      if (s.sdp) assert.ok(typeof s.sdp.sdp === 'string' && s.sdp.type === s.k);
      if (s.cand) assert.equal(typeof s.cand.candidate, 'string');
    }
  });
});

describe('a room answering signals, with a real broker', () => {
  let broker;
  const rooms = [];
  const heard = []; // every "fx" Bob's rooms receive
  let saved;
  before(async () => {
    broker = await startBroker();
    saved = deps.onFx;
    deps.onFx = (room, o) => heard.push({ room, o });
  });
  after(async () => {
    deps.onFx = saved;
    rooms.forEach((r) => r.stop());
    await broker.close();
  });

  const join = (dev, secret) => {
    const r = new Room({ secret, name: 'Trip', created: 0 }, dev.env);
    rooms.push(r);
    return r;
  };
  const online = (r) => waitFor(() => r.clients.length && r.clients.every((c) => c.ready), 'online');

  test('junk, strangers, copies and files of other chats: nothing breaks, and only real requests get answers', async () => {
    const A = device('Ann', { clock: realClock, brokers: [broker.url] });
    const B = device('Bob', { clock: realClock, brokers: [broker.url] });
    const trip = b64u(rnd(16));
    const work = b64u(rnd(16));
    const [aTrip, bTrip, aWork] = [join(A, trip), join(B, trip), join(A, work)];
    await Promise.all([aTrip, bTrip, aWork].map(online));
    const ann = A.me.id;
    const bob = B.me.id;
    const fromAnn = (room) => heard.filter((e) => e.room === room && e.o.from === ann).map((e) => e.o);

    // Ann offers one big file in Work; Trip must not hand it out
    const workFid = b64u(rnd(9));
    aWork.sendMsg({ att: { kind: 'file', name: 'w.bin', mime: 'application/octet-stream', size: 3, dur: 0, p2p: workFid }, blob: new Blob(['abc']) });

    // fuzz: junk of every shape. Each first well-formed request to Ann is answered, unless
    // its asker stops it before the answer (the look-up finishes after this loop).
    const want = new Map(); // sid → asker
    const seen = new Set();
    for (let i = 0; i < 3000; i++) {
      const o = {
        t: 'fx',
        k: pick(['get', 'get', 'offer', 'answer', 'ice', 'gone', 'stop', '', 'x'.repeat(30), 5, null, {}]),
        sid: pick([randText(12), randText(40), '', 7, null, ['s'], '__proto__']),
        from: pick([bob, bob, randText(8), ann, '', 3, null, { id: bob }]),
        to: pick([ann, ann, ann + 'x', '', null, bob]),
        fid: pick([randText(12), workFid, '', 9, {}, 'constructor']),
        sdp: pick([null, 'v=0', { type: 'offer', sdp: 'garbage' }, { type: 'answer', sdp: 'x'.repeat(90000) }]),
        cand: pick([null, 'c', { candidate: 5 }, { candidate: 'candidate:1 1 udp 1 127.0.0.1 9 typ host' }]),
      };
      const sent = Math.random() < 0.03 ? pick([null, 5, 'fx', [], o.sid]) : o;
      const s = readFx(sent);
      if (s && s.to === ann && s.from !== ann) {
        if (s.k === 'get' && !seen.has(s.sid)) {
          seen.add(s.sid);
          want.set(s.sid, s.from);
        } else if (s.k === 'stop' && want.get(s.sid) === s.from) want.delete(s.sid);
      }
      fxSignal(aTrip, sent);
    }
    // a copy of a request is no new request
    fxSignal(aTrip, { t: 'fx', k: 'get', sid: [...want.keys()][0], from: bob, to: ann, fid: randText(12) });
    // the Work file asked for in Trip: not here
    fxSignal(aTrip, { t: 'fx', k: 'get', sid: 'crossChat1', from: bob, to: ann, fid: workFid });
    want.set('crossChat1', bob);
    // a marker behind everything: once it arrived, everything before it has
    fxSignal(aTrip, { t: 'fx', k: 'get', sid: 'marker', from: bob, to: ann, fid: 'none' });
    await waitFor(() => fromAnn(bTrip).some((o) => o.sid === 'marker'), 'the marker', 20000);
    const answers = fromAnn(bTrip).filter((o) => o.sid !== 'marker');
    assert.ok(answers.every((o) => o.k === 'gone' && o.t === 'fx'), 'only "gone" answers: ' + [...new Set(answers.map((o) => o.k))]);
    assert.deepEqual(answers.map((o) => [o.sid, o.to]).sort(), [...want].sort(), 'one answer per request, to its asker; the Work file not served');
    assert.equal(xfers.size, 0, 'nothing left running');
  });

  test('a request Ann can serve but this browser cannot connect for ends in "stop", and she shows "stopped"; a removed member gets nothing', async () => {
    const A = device('Ann', { clock: realClock, brokers: [broker.url] });
    const B = device('Bob', { clock: realClock, brokers: [broker.url] });
    const secret = b64u(rnd(16));
    const [a, b] = [join(A, secret), join(B, secret)];
    await Promise.all([a, b].map(online));
    const fid = b64u(rnd(9));
    const m = a.sendMsg({ att: { kind: 'file', name: 'f.bin', mime: 'application/octet-stream', size: 3, dur: 0, p2p: fid }, blob: new Blob(['abc']) });
    a.members.set(B.me.id, { id: B.me.id, name: 'Bob', online: true });
    fxSignal(a, { t: 'fx', k: 'get', sid: 'serve1', from: B.me.id, to: A.me.id, fid });
    await waitFor(() => heard.some((e) => e.room === b && e.o.sid === 'serve1'), 'the answer');
    assert.deepEqual(heard.filter((e) => e.room === b && e.o.sid === 'serve1').map((e) => e.o.k), ['stop']);
    assert.deepEqual([...m.att.tx], [[B.me.id, 'stopped']]);
    assert.equal(xfers.size, 0);

    a.chat.meta = { removed: [B.me.id] };
    fxSignal(a, { t: 'fx', k: 'get', sid: 'removed1', from: B.me.id, to: A.me.id, fid });
    fxSignal(a, { t: 'fx', k: 'get', sid: 'marker2', from: 'someone', to: A.me.id, fid: 'none' });
    await waitFor(() => heard.some((e) => e.room === b && e.o.sid === 'marker2'), 'the marker');
    assert.equal(heard.filter((e) => e.o.sid === 'removed1').length, 0);
  });
});

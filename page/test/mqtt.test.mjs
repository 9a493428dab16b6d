// Tests of the page's MQTT client: packet tables, a scripted socket on a
// fake clock for the timing rules, fuzzed input, and a real Aedes broker over WebSocket.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import mqttPacket from 'mqtt-packet';

import { connect, builtIn } from '../src/relay/mqtt.js';
import {
  encodeLength, decodeLength, packet, nextPacketId, PacketReader, parsePacket,
  encodeConnect, encodeSubscribe, encodePublish, encodeAck, encodePingreq, encodeDisconnect,
  PUBACK, PUBREC, PUBCOMP,
} from '../src/relay/mqtt-packets.js';
import { startBroker } from './helpers/aedes-broker.mjs';

const te = new TextEncoder();
const td = new TextDecoder();
const bytes = (...a) => Uint8Array.from(a.flat());
const hex = (u8) => Buffer.from(u8).toString('hex');
const text = (s) => [...u16(te.encode(s).length), ...te.encode(s)];
const u16 = (n) => [n >> 8, n & 0xff];

/* ------------------------------------------------------------------ */
/* Packets                                                             */
/* ------------------------------------------------------------------ */

describe('packets', () => {
  test('remaining length at its boundaries', () => {
    const table = [
      [0, [0x00]],
      [127, [0x7f]],
      [128, [0x80, 0x01]],
      [16383, [0xff, 0x7f]],
      [16384, [0x80, 0x80, 0x01]],
      [2097151, [0xff, 0xff, 0x7f]],
      [2097152, [0x80, 0x80, 0x80, 0x01]],
      [268435455, [0xff, 0xff, 0xff, 0x7f]],
    ];
    for (const [n, enc] of table) {
      assert.deepEqual(encodeLength(n), enc, `encode ${n}`);
      const buf = bytes(0x30, enc, 0x99);
      assert.deepEqual(decodeLength(buf, 1), { value: n, size: enc.length }, `decode ${n}`);
      for (let cut = 1; cut < 1 + enc.length; cut++) {
        assert.equal(decodeLength(buf.subarray(0, cut), 1), null, `incomplete ${n} cut ${cut}`);
      }
    }
    assert.throws(() => encodeLength(268435456), RangeError);
    assert.deepEqual(decodeLength(bytes(0x30, 0xff, 0xff, 0xff, 0xff), 1), { bad: true });
    // the fifth byte need not even have arrived for the length to be bad
    assert.deepEqual(decodeLength(bytes(0x30, 0x80, 0x80, 0x80, 0x80), 1), { bad: true });
  });

  test('a packet carries its body after the length; whole packets at each boundary decode back', () => {
    for (const n of [0, 127, 128, 16383, 16384]) {
      const body = new Uint8Array(n).map((_, i) => i * 7);
      const p = packet(0x30, body);
      assert.equal(p.length, 1 + encodeLength(n).length + n);
      const got = new PacketReader().push(p);
      assert.equal(got.length, 1);
      assert.equal(got[0].first, 0x30);
      assert.deepEqual(got[0].body, body);
    }
    // the big ones: only the header is checked, the body is not all there
    for (const n of [2097151, 2097152]) {
      const r = new PacketReader();
      assert.deepEqual(r.push(bytes(0x30, encodeLength(n), 1, 2, 3)), []);
      assert.equal(r.malformed, false);
    }
  });

  test('packet ids run 1..65535 then 1 again, never 0', () => {
    const table = [[0, 1], [1, 2], [2, 3], [65534, 65535], [65535, 1]];
    for (const [last, next] of table) assert.equal(nextPacketId(last), next);
  });

  test('encodings, byte for byte', () => {
    const table = [
      ['CONNECT clean, keep-alive 60', encodeConnect({ clientId: 'ab', clean: true, keepalive: 60 }),
        bytes(0x10, 14, text('MQTT'), 4, 0x02, 0, 60, text('ab'))],
      ['CONNECT not clean, keep-alive 0', encodeConnect({ clientId: 'c', clean: false, keepalive: 0 }),
        bytes(0x10, 13, text('MQTT'), 4, 0x00, 0, 0, text('c'))],
      ['CONNECT keep-alive 300', encodeConnect({ clientId: '', keepalive: 300 }),
        bytes(0x10, 12, text('MQTT'), 4, 0x02, 1, 44, text(''))],
      ['CONNECT will QoS 1 retained, text payload', encodeConnect({ clientId: 'w', keepalive: 120, will: { topic: 'w/t', payload: 'bye', qos: 1, retain: true } }),
        bytes(0x10, 23, text('MQTT'), 4, 0x02 | 0x04 | 0x08 | 0x20, 0, 120, text('w'), text('w/t'), 0, 3, [...te.encode('bye')])],
      ['CONNECT will QoS 2, byte payload', encodeConnect({ clientId: 'w', keepalive: 0, will: { topic: 't', payload: bytes(0, 255), qos: 2 } }),
        bytes(0x10, 20, text('MQTT'), 4, 0x02 | 0x04 | 0x10, 0, 0, text('w'), text('t'), 0, 2, 0, 255)],
      ['CONNECT will without a topic is no will', encodeConnect({ clientId: 'w', will: { payload: 'x', qos: 1 } }),
        bytes(0x10, 13, text('MQTT'), 4, 0x02, 0, 60, text('w'))],
      ['SUBSCRIBE', encodeSubscribe(513, 'a/b', 1), bytes(0x82, 8, 2, 1, text('a/b'), 1)],
      ['SUBSCRIBE QoS 0', encodeSubscribe(1, 'x', 0), bytes(0x82, 6, 0, 1, text('x'), 0)],
      ['PUBLISH QoS 0', encodePublish('t', 'hi', 0), bytes(0x30, 5, text('t'), [...te.encode('hi')])],
      ['PUBLISH QoS 1', encodePublish('t', bytes(9), 1, 65535), bytes(0x32, 6, text('t'), 0xff, 0xff, 9)],
      ['PUBLISH QoS 2 goes as QoS 1', encodePublish('t', '', 2, 7), bytes(0x32, 5, text('t'), 0, 7)],
      ['PUBLISH UTF-8 topic', encodePublish('é', '', 0), bytes(0x30, 4, text('é'))],
      ['PUBACK', encodeAck(PUBACK, 258), bytes(0x40, 2, 1, 2)],
      ['PUBREC', encodeAck(PUBREC, 1), bytes(0x50, 2, 0, 1)],
      ['PUBCOMP', encodeAck(PUBCOMP, 65535), bytes(0x70, 2, 255, 255)],
      ['PINGREQ', encodePingreq(), bytes(0xc0, 0)],
      ['DISCONNECT', encodeDisconnect(), bytes(0xe0, 0)],
    ];
    for (const [name, got, want] of table) assert.equal(hex(got), hex(want), name);
  });

  test('an independent parser (mqtt-packet) reads what we encode', () => {
    const parse = (buf) => {
      const out = [];
      const p = mqttPacket.parser({ protocolVersion: 4 });
      p.on('packet', (x) => out.push(x));
      p.on('error', (e) => out.push({ error: e.message }));
      p.parse(Buffer.from(buf));
      assert.equal(out.length, 1, JSON.stringify(out));
      return out[0];
    };
    const c = parse(encodeConnect({ clientId: 'mq1', keepalive: 120, will: { topic: 'wt', payload: 'gone', qos: 1 } }));
    assert.equal(c.cmd, 'connect');
    assert.equal(c.protocolId, 'MQTT');
    assert.equal(c.protocolVersion, 4);
    assert.equal(c.clientId, 'mq1');
    assert.equal(c.clean, true);
    assert.equal(c.keepalive, 120);
    assert.equal(c.will.topic, 'wt');
    assert.equal(c.will.payload.toString(), 'gone');
    assert.equal(c.will.qos, 1);
    assert.equal(c.will.retain, false);
    assert.equal(c.username, undefined);
    const big = new Uint8Array(20000).fill(3);
    const p = parse(encodePublish('x/y', big, 1, 4242));
    assert.deepEqual([p.cmd, p.topic, p.qos, p.retain, p.messageId, p.payload.length], ['publish', 'x/y', 1, false, 4242, 20000]);
    const s = parse(encodeSubscribe(9, 'q/#', 2));
    assert.deepEqual([s.cmd, s.messageId, s.subscriptions], ['subscribe', 9, [{ topic: 'q/#', qos: 2 }]]);
    assert.equal(parse(encodePingreq()).cmd, 'pingreq');
    assert.equal(parse(encodeDisconnect()).cmd, 'disconnect');
    assert.deepEqual([parse(encodeAck(PUBCOMP, 5)).cmd, parse(encodeAck(PUBCOMP, 5)).messageId], ['pubcomp', 5]);
  });

  test('received packets are read as the broker (mqtt-packet) writes them', () => {
    const gen = (o) => new Uint8Array(mqttPacket.generate(o));
    const one = (o) => {
      const ps = new PacketReader().push(gen(o));
      assert.equal(ps.length, 1);
      return parsePacket(ps[0].first, ps[0].body);
    };
    assert.deepEqual(one({ cmd: 'connack', returnCode: 0, sessionPresent: true }),
      { type: 2, sessionPresent: true, returnCode: 0 });
    assert.equal(one({ cmd: 'connack', returnCode: 5 }).returnCode, 5);
    assert.deepEqual(one({ cmd: 'suback', messageId: 77, granted: [128] }), { type: 9, id: 77, codes: [128] });
    assert.deepEqual(one({ cmd: 'pubrel', messageId: 300 }), { type: 6, id: 300, codes: [] });
    assert.deepEqual(one({ cmd: 'pingresp' }), { type: 13 });
    const payload = Buffer.alloc(16384, 0x41);
    for (const qos of [0, 1, 2]) {
      const m = one({ cmd: 'publish', topic: 'ä/b', payload, qos, messageId: qos ? 65535 : undefined, retain: true });
      assert.equal(m.type, 3);
      assert.equal(m.qos, qos);
      assert.equal(m.topic, 'ä/b');
      assert.equal(m.id, qos ? 65535 : 0);
      assert.equal(m.retain, true);
      assert.deepEqual(m.payload, new Uint8Array(payload));
    }
  });

  test('malformed bodies are dropped (null), not thrown', () => {
    const table = [
      ['CONNACK too short', 0x20, bytes(0)],
      ['PUBLISH empty', 0x30, bytes()],
      ['PUBLISH topic longer than the body', 0x30, bytes(0, 9, 0x61)],
      ['PUBLISH QoS 3', 0x36, bytes(0, 1, 0x61, 0, 1)],
      ['PUBLISH QoS 1 without its id', 0x32, bytes(0, 1, 0x61, 0)],
      ['PUBREL too short', 0x62, bytes(1)],
      ['SUBACK too short', 0x90, bytes()],
    ];
    for (const [name, first, body] of table) assert.equal(parsePacket(first, body), null, name);
  });

  test('a stream split at every byte boundary decodes the same', () => {
    const gen = (o) => new Uint8Array(mqttPacket.generate(o));
    const stream = bytes(
      [...gen({ cmd: 'connack', returnCode: 0 })],
      [...gen({ cmd: 'suback', messageId: 1, granted: [0] })],
      [...gen({ cmd: 'publish', topic: 't', payload: Buffer.alloc(0), qos: 0 })],
      [...gen({ cmd: 'publish', topic: 'u', payload: Buffer.alloc(200, 1), qos: 1, messageId: 2 })],
      [...gen({ cmd: 'pubrel', messageId: 3 })],
      [...gen({ cmd: 'pingresp' })],
      [...gen({ cmd: 'publish', topic: 'v', payload: Buffer.alloc(16384, 2), qos: 2, messageId: 4 })],
      [...gen({ cmd: 'puback', messageId: 5 })],
    );
    const whole = new PacketReader().push(stream);
    assert.equal(whole.length, 8);
    const same = (got, what) => {
      assert.equal(got.length, whole.length, what);
      got.forEach((p, i) => {
        assert.equal(p.first, whole[i].first, what);
        assert.ok(Buffer.from(p.body).equals(Buffer.from(whole[i].body)), what);
      });
    };
    for (let cut = 0; cut <= stream.length; cut++) {
      const r = new PacketReader();
      same([...r.push(stream.subarray(0, cut)), ...r.push(stream.subarray(cut))], `cut at ${cut}`);
      assert.equal(r.buf.length, 0);
    }
    const r = new PacketReader();
    const one = [];
    for (const b of stream) one.push(...r.push(bytes(b)));
    same(one, 'byte by byte');
  });
});

/* ------------------------------------------------------------------ */
/* A scripted socket on a fake clock                                   */
/* ------------------------------------------------------------------ */

class FakeClock {
  constructor() {
    this.t = 1_000_000;
    this.seq = 0;
    this.timers = new Map();
    this.intervalScale = 1; // > 1 simulates the slowed timers of a hidden page
  }
  now() { return this.t; }
  setTimeout(fn, ms) { const id = ++this.seq; this.timers.set(id, { at: this.t + ms, fn }); return id; }
  clearTimeout(id) { this.timers.delete(id); }
  setInterval(fn, ms) {
    const id = ++this.seq;
    const every = Math.max(ms, 1) * this.intervalScale;
    this.timers.set(id, { at: this.t + every, fn, every });
    return id;
  }
  clearInterval(id) { this.timers.delete(id); }
  /** Runs every timer due within `ms`, in time order, moving the clock along. */
  advance(ms) {
    const end = this.t + ms;
    for (;;) {
      let next = null;
      for (const [id, tm] of this.timers) if (tm.at <= end && (!next || tm.at < next[1].at)) next = [id, tm];
      if (!next) break;
      const [id, tm] = next;
      this.t = tm.at;
      if (tm.every) tm.at += tm.every; else this.timers.delete(id);
      tm.fn();
    }
    this.t = end;
  }
  env(extra) {
    return {
      setTimeout: (f, ms) => this.setTimeout(f, ms),
      clearTimeout: (id) => this.clearTimeout(id),
      setInterval: (f, ms) => this.setInterval(f, ms),
      clearInterval: (id) => this.clearInterval(id),
      now: () => this.now(),
      ...extra,
    };
  }
}

/** Makes a WebSocket class whose sockets the test drives; closes arrive on the clock. */
function fakeSockets(clock) {
  const sockets = [];
  class FakeSocket {
    constructor(url, protocol) {
      if (FakeSocket.refuse) throw new Error(FakeSocket.refuse);
      this.url = url;
      this.protocol = protocol;
      this.readyState = 0;
      this.sent = [];
      this.closeCalls = 0;
      sockets.push(this);
    }
    send(d) {
      if (this.readyState !== 1) throw new Error('not open');
      if (FakeSocket.failSend) throw new Error('send failed');
      this.sent.push(Uint8Array.from(d));
    }
    close() {
      this.closeCalls++;
      if (this.readyState >= 2) return;
      this.readyState = 2;
      // a silent link: the browser reports the close only after its own long wait
      if (!FakeSocket.silentClose) clock.setTimeout(() => this.dropped(), 0);
    }
    // test side
    open() { this.readyState = 1; this.onopen?.({}); }
    receive(...chunks) {
      for (const c of chunks) {
        const u = Uint8Array.from(c.flat ? c.flat() : c);
        this.onmessage?.({ data: u.buffer });
      }
    }
    error() { this.onerror?.({}); }
    dropped() { if (this.readyState === 3) return; this.readyState = 3; this.onclose?.({}); }
    types() { return this.sent.map((p) => p[0]); }
  }
  return { FakeSocket, sockets };
}

const CONNACK_OK = [0x20, 2, 0, 0];

/** A client on a fake socket and clock, with its events recorded. */
function rig(options = {}, { connack = true } = {}) {
  const clock = new FakeClock();
  const { FakeSocket, sockets } = fakeSockets(clock);
  const events = [];
  const client = connect('wss://broker.test/mqtt', { clientId: 'me', ...options, env: clock.env({ WebSocket: FakeSocket }) });
  for (const ev of ['connect', 'message', 'close', 'offline', 'error']) {
    client.on(ev, (...a) => events.push([ev, ...a.map((x) => (x instanceof Error ? x.message : x instanceof Uint8Array ? td.decode(x) : x))]));
  }
  const sock = () => sockets[sockets.length - 1];
  if (connack) {
    sock().open();
    sock().receive(CONNACK_OK);
  }
  return { clock, FakeSocket, sockets, sock, events, client };
}

const names = (events) => events.map((e) => e[0]);

describe('client on a scripted socket', () => {
  test('exports the global object shape', () => {
    assert.equal(builtIn, true);
    assert.equal(typeof connect, 'function');
  });

  test('opens at once with subprotocol "mqtt" and byte buffers; CONNECT from the options; "connect" on CONNACK', () => {
    const { sock, events, client } = rig({ keepalive: 120, clean: false, will: { topic: 'w', payload: 'x', qos: 1 } }, { connack: false });
    const s = sock();
    assert.equal(s.url, 'wss://broker.test/mqtt');
    assert.equal(s.protocol, 'mqtt');
    assert.equal(s.binaryType, 'arraybuffer');
    assert.equal(s.sent.length, 0);
    s.open();
    assert.equal(hex(s.sent[0]), hex(encodeConnect({ clientId: 'me', clean: false, keepalive: 120, will: { topic: 'w', payload: 'x', qos: 1 } })));
    assert.equal(client.connected, false);
    s.receive(CONNACK_OK);
    assert.equal(client.connected, true);
    assert.deepEqual(events, [['connect', { returnCode: 0 }]]);
  });

  test('default options: random "mq" id, clean, keep-alive 60', () => {
    const { sock } = rig({ clientId: undefined }, { connack: false });
    sock().open();
    const c = mqttPacket.parser();
    let got;
    c.on('packet', (p) => { got = p; });
    c.parse(Buffer.from(sock().sent[0]));
    assert.match(got.clientId, /^mq[0-9a-f]{1,10}$/);
    assert.equal(got.clean, true);
    assert.equal(got.keepalive, 60);
    assert.equal(got.will, undefined);
  });

  test('no CONNACK in time: "no answer from server", socket closed, reconnect after the period', () => {
    const { clock, sockets, sock, events } = rig({ connectTimeout: 10000, reconnectPeriod: 2000 }, { connack: false });
    sock().open();
    clock.advance(9999);
    assert.deepEqual(events, []);
    clock.advance(1); // the socket's close arrives on the clock right after
    assert.deepEqual(events, [['error', 'no answer from server'], ['close'], ['offline']]);
    assert.equal(sockets[0].closeCalls, 1);
    clock.advance(1999);
    assert.equal(sockets.length, 1);
    clock.advance(1);
    assert.equal(sockets.length, 2, 'reopened');
    sockets[1].open();
    assert.equal(sockets[1].sent[0][0], 0x10);
  });

  test('CONNACK refused: "connection refused (5)", closed, reconnect', () => {
    const { clock, sockets, sock, events, client } = rig({ reconnectPeriod: 1000 }, { connack: false });
    sock().open();
    sock().receive([0x20, 2, 0, 5]);
    assert.equal(client.connected, false);
    assert.deepEqual(events, [['error', 'connection refused (5)']]);
    assert.equal(sockets[0].closeCalls, 1);
    clock.advance(1000);
    assert.equal(sockets.length, 2);
  });

  test('socket error says "connection error"; the close follows with "close" then "offline"', () => {
    const { sock, events, client, clock, sockets } = rig();
    sock().error();
    sock().dropped();
    assert.deepEqual(names(events), ['connect', 'error', 'close', 'offline']);
    assert.equal(events[1][1], 'connection error');
    assert.equal(client.connected, false);
    clock.advance(600000);
    assert.equal(sockets.length, 1, 'reconnectPeriod absent: never reopened');
  });

  test('a refused WebSocket constructor: "error" with its exception, then reconnect', () => {
    const clock = new FakeClock();
    const { FakeSocket, sockets } = fakeSockets(clock);
    FakeSocket.refuse = 'bad url';
    const errors = [];
    const client = connect('nope', { reconnectPeriod: 500, env: clock.env({ WebSocket: FakeSocket }) });
    client.on('error', (e) => errors.push(e.message));
    // the first failure happened inside connect(), before a handler could be added
    assert.equal(sockets.length, 0);
    clock.advance(500);
    assert.deepEqual(errors, ['bad url']);
    FakeSocket.refuse = null;
    clock.advance(500);
    assert.equal(sockets.length, 1);
    client.end(true);
  });

  test('two packets in one message are both handled; one split over two messages once complete', () => {
    const { sock, events } = rig();
    const m1 = [...encodePublish('a', 'one', 0)];
    const m2 = [...encodePublish('b', 'two', 0)];
    sock().receive([...m1, ...m2]);
    assert.deepEqual(events.slice(1), [['message', 'a', 'one'], ['message', 'b', 'two']]);
    sock().receive(m1.slice(0, 4));
    assert.equal(events.length, 3);
    sock().receive(m1.slice(4));
    assert.deepEqual(events.at(-1), ['message', 'a', 'one']);
    assert.equal(events.length, 4);
  });

  test('incoming QoS 1 → PUBACK, QoS 2 → PUBREC, PUBREL → PUBCOMP; the payload is a copy', () => {
    const { sock, client } = rig();
    const got = [];
    client.on('message', (t, p) => got.push([t, p]));
    const raw = Uint8Array.from(mqttPacket.generate({ cmd: 'publish', topic: 't', payload: Buffer.from([1, 2, 3]), qos: 1, messageId: 513 }));
    sock().onmessage({ data: raw.buffer });
    raw.fill(0);
    assert.deepEqual(got[0][1], bytes(1, 2, 3));
    assert.ok(got[0][1] instanceof Uint8Array);
    sock().receive([...mqttPacket.generate({ cmd: 'publish', topic: 't', payload: Buffer.from('q2'), qos: 2, messageId: 7 })]);
    sock().receive([0x62, 2, 0, 7]);
    sock().receive([0x40, 2, 0, 1], [0xd0, 0], [0xb0, 2, 0, 1]); // PUBACK, PINGRESP, UNSUBACK: ignored
    assert.deepEqual(sock().sent.slice(1).map(hex), [hex(bytes(0x40, 2, 2, 1)), hex(bytes(0x50, 2, 0, 7)), hex(bytes(0x70, 2, 0, 7))]);
    assert.equal(got.length, 2);
  });

  test('subscribe: SUBACK callbacks, refusal, and "connection closed" for pending ones', () => {
    const { sock, client } = rig();
    const res = [];
    client.subscribe('a', { qos: 1 }, (e) => res.push(['a', e && e.message]));
    client.subscribe('b', (e) => res.push(['b', e && e.message]));
    client.subscribe('c', { qos: 2 }, (e) => res.push(['c', e && e.message]));
    assert.deepEqual(sock().sent.slice(1).map(hex), [encodeSubscribe(1, 'a', 1), encodeSubscribe(2, 'b', 0), encodeSubscribe(3, 'c', 2)].map(hex));
    sock().receive([0x90, 3, 0, 2, 0x80]);
    sock().receive([0x90, 3, 0, 1, 0x01]);
    sock().receive([0x90, 3, 0, 1, 0x01]); // a second SUBACK for a forgotten id: nothing
    assert.deepEqual(res, [['b', 'subscription refused'], ['a', null]]);
    assert.equal(client.connected, true, 'a refusal keeps the link');
    sock().dropped();
    assert.deepEqual(res.at(-1), ['c', 'connection closed']);
    assert.equal(res.length, 3);
  });

  test('subscribe and publish while not connected: "not connected" at once, nothing sent', () => {
    const { sock, client, FakeSocket } = rig({}, { connack: false });
    const res = [];
    client.subscribe('a', (e) => res.push(e.message));
    client.publish('a', 'x', (e) => res.push(e.message));
    sock().open(); // open, but no CONNACK yet
    client.publish('a', 'x', { qos: 1 }, (e) => res.push(e.message));
    assert.deepEqual(res, ['not connected', 'not connected', 'not connected']);
    assert.deepEqual(sock().types(), [0x10]);
    sock().receive(CONNACK_OK);
    FakeSocket.failSend = true;
    client.publish('a', 'x', (e) => res.push(e.message));
    client.subscribe('a', (e) => res.push(e.message));
    FakeSocket.failSend = false;
    assert.deepEqual(res.slice(3), ['not connected', 'not connected']);
    client.publish('a', 'x', { qos: 1 }, (e) => res.push(e));
    assert.equal(res.at(-1), null);
    assert.equal(hex(sock().sent.at(-1)), hex(encodePublish('a', 'x', 1, 1)), 'failed sends used no packet id');
  });

  test('publish: QoS 2 goes out as QoS 1 with an id; QoS 0 has none; ids are shared with SUBSCRIBE and wrap after 65535', () => {
    const { sock, client } = rig({ keepalive: 0 });
    client.publish('t', 'a', { qos: 2 });
    client.publish('t', 'b');
    client.subscribe('s');
    const sent = sock().sent;
    assert.equal(hex(sent[1]), hex(encodePublish('t', 'a', 1, 1)));
    assert.equal(sent[1][0], 0x32);
    assert.equal(hex(sent[2]), hex(encodePublish('t', 'b', 0)));
    assert.equal(hex(sent[3]), hex(encodeSubscribe(2, 's', 0)));
    for (let i = 3; i <= 65535; i++) client.publish('t', '', { qos: 1 });
    const id = (p) => (p[0] === 0x82 ? (p[2] << 8) | p[3] : (p[5] << 8) | p[6]); // topic 't' before a PUBLISH id
    assert.equal(id(sent.at(-1)), 65535);
    client.publish('t', '', { qos: 1 }); // the 65536th id
    assert.equal(id(sent.at(-1)), 1);
    const ids = sent.filter((p) => p[0] === 0x32 || p[0] === 0x82).map(id);
    assert.ok(!ids.includes(0));
  });

  test('end(force) sends no DISCONNECT; end() sends DISCONNECT first; neither reconnects', () => {
    for (const force of [true, false]) {
      const { sock, client, clock, sockets, events } = rig({ reconnectPeriod: 100 });
      client.end(force);
      assert.equal(client.connected, false);
      assert.deepEqual(sock().types(), force ? [0x10] : [0x10, 0xe0]);
      assert.equal(sock().closeCalls, 1);
      clock.advance(60000);
      assert.equal(sockets.length, 1);
      assert.deepEqual(names(events), ['connect', 'close', 'offline']);
      client.publish('t', 'x', (e) => assert.equal(e.message, 'not connected'));
    }
  });

  test('end() while a reconnect is pending cancels it', () => {
    const { sock, client, clock, sockets } = rig({ reconnectPeriod: 100 });
    sock().dropped();
    client.end();
    clock.advance(1000);
    assert.equal(sockets.length, 1);
  });

  test('reconnectPeriod 0 stays closed after the broker drops the link', () => {
    const { sock, clock, sockets, client } = rig({ reconnectPeriod: 0 });
    sock().dropped();
    clock.advance(3600000);
    assert.equal(sockets.length, 1);
    assert.equal(client.connected, false);
  });

  test('events of an older socket are ignored', () => {
    const { sock, clock, sockets, events } = rig({ reconnectPeriod: 10 });
    const old = sock();
    old.dropped();
    clock.advance(10);
    assert.equal(sockets.length, 2);
    const before = events.length;
    old.readyState = 1;
    old.receive(CONNACK_OK, [...encodePublish('x', 'y', 0)], [0x30, 9]);
    old.error();
    old.readyState = 0;
    old.dropped();
    old.onopen({});
    assert.equal(events.length, before);
    assert.equal(old.sent.length, 1);
    sockets[1].open();
    sockets[1].receive(CONNACK_OK, [...encodePublish('n', 'new', 0)]);
    assert.deepEqual(events.slice(before), [['connect', { returnCode: 0 }], ['message', 'n', 'new']], 'nothing of the old stream in the new buffer');
  });

  test('keep-alive 120: checks every 5 s, a ping after 45 s without sending, silence alone never closes', () => {
    const { sock, clock, client } = rig({ keepalive: 120 });
    const s = sock();
    const pings = () => s.types().filter((t) => t === 0xc0).length;
    clock.advance(44999);
    assert.equal(pings(), 0);
    clock.advance(1); // the check at 45 s: 45 s since CONNECT was sent
    assert.equal(pings(), 1);
    s.receive([0xd0, 0]);
    // a broker that answers every ping but otherwise says nothing for an hour
    for (let i = 0; i < 720; i++) {
      const n = pings();
      clock.advance(5000);
      if (pings() > n) s.receive([0xd0, 0]);
    }
    assert.equal(s.closeCalls, 0);
    assert.equal(client.connected, true);
    assert.equal(pings(), 81, 'one ping every 45 s: at 45 s, 90 s, … 3645 s');
  });

  test('a busy link still pings every 45 s, so a half-open socket is closed within 80 s', () => {
    const { sock, clock, client, sockets } = rig({ keepalive: 120, reconnectPeriod: 3000 });
    const s = sock();
    const pingTimes = [];
    // the room says something every second; the broker answers for two minutes, then goes silent
    for (let sec = 1; sec <= 200 && s.closeCalls === 0; sec++) {
      const n = s.types().filter((t) => t === 0xc0).length;
      client.publish('t', 'x', { qos: 1 });
      clock.advance(1000);
      if (s.types().filter((t) => t === 0xc0).length > n) pingTimes.push(sec);
      if (sec <= 120) s.receive([0xd0, 0]);
    }
    assert.deepEqual(pingTimes.slice(0, 3), [45, 90, 135], 'sending never postpones the ping');
    assert.equal(s.closeCalls, 1);
    assert.ok(clock.now() - 1_000_000 <= 135000 + 35000, 'dead within 35 s of the unanswered ping');
    clock.advance(3000);
    assert.equal(sockets.length, 2, 'and reopened');
  });

  test('an unanswered ping marks the link down at once, without waiting for the socket to report its close', () => {
    const { sock, clock, client, sockets, events, FakeSocket } = rig({ keepalive: 120, reconnectPeriod: 3000 });
    FakeSocket.silentClose = true;
    try {
      const acks = [];
      clock.advance(45000); // the first ping, never answered
      client.publish('t', 'x', { qos: 1, ack: (e) => acks.push(e ? e.message : null) });
      clock.advance(30000);
      assert.equal(client.connected, true, 'within the limit');
      clock.advance(5000);
      assert.equal(sock().closeCalls, 1);
      assert.equal(client.connected, false, 'down at once');
      assert.deepEqual(acks, ['connection closed'], 'what waited for an acknowledgement failed');
      assert.ok(names(events).includes('offline'));
      clock.advance(3000);
      assert.equal(sockets.length, 2, 'reconnecting on schedule');
      sockets[0].dropped(); // the late close of the old socket changes nothing
      assert.equal(names(events).filter((n) => n === 'offline').length, 1);
    } finally {
      FakeSocket.silentClose = false;
    }
  });

  test('QoS 1 publish: `ack` gets null on its PUBACK, "connection closed" when the link ends first', () => {
    const { sock, client, clock } = rig({ reconnectPeriod: 100 });
    const acks = [];
    const sent = [];
    for (const name of ['a', 'b', 'c']) {
      client.publish('t', name, { qos: 1, ack: (e) => acks.push([name, e && e.message]) }, (e) => sent.push([name, e]));
    }
    client.publish('t', 'q0', { qos: 0, ack: () => acks.push(['q0']) });
    assert.deepEqual(sent, [['a', null], ['b', null], ['c', null]], 'the callback only says it was written');
    sock().receive([0x40, 2, 0, 2]); // PUBACK for b
    sock().receive([0x40, 2, 0, 2], [0x40, 2, 0, 9]); // again, and an unknown id: nothing
    assert.deepEqual(acks, [['b', null]]);
    sock().dropped();
    assert.deepEqual(acks.slice(1).sort(), [['a', 'connection closed'], ['c', 'connection closed']]);
    clock.advance(100);
    sock().open();
    sock().receive(CONNACK_OK);
    sock().receive([0x40, 2, 0, 1]); // a PUBACK on the new link for an id of the old one
    assert.equal(acks.length, 3);
    client.end(true);
    client.publish('t', 'late', { qos: 1, ack: (e) => acks.push(['late', e.message]) });
    assert.deepEqual(acks.at(-1), ['late', 'not connected']);
  });

  test('keep-alive 4: checks every 2 s, a ping once 3.2 s passed without sending', () => {
    const { sock, clock } = rig({ keepalive: 4 });
    const s = sock();
    const pings = () => s.types().filter((t) => t === 0xc0).length;
    const at = [];
    for (let sec = 1; sec <= 12; sec++) {
      const n = pings();
      clock.advance(1000);
      if (pings() > n) {
        at.push(sec);
        s.receive([0xd0, 0]);
      }
    }
    assert.deepEqual(at, [4, 8, 12]);
  });

  test('keep-alive with slowed (hidden page) timers: the link survives', () => {
    const clock = new FakeClock();
    clock.intervalScale = 12; // a 5 s interval runs once a minute
    const { FakeSocket, sockets } = fakeSockets(clock);
    const client = connect('wss://b', { keepalive: 120, env: clock.env({ WebSocket: FakeSocket }) });
    const s = sockets[0];
    s.open();
    s.receive(CONNACK_OK);
    for (let i = 0; i < 60; i++) {
      clock.advance(60000);
      if (s.sent.at(-1)[0] === 0xc0) s.receive([0xd0, 0]);
    }
    assert.equal(s.closeCalls, 0);
    assert.equal(client.connected, true);
    assert.equal(s.types().filter((t) => t === 0xc0).length, 60);
  });

  test('a broker that answers pings only after 40 s gets its link closed and reopened', () => {
    const { sock, clock, sockets, events } = rig({ keepalive: 120, reconnectPeriod: 3000 });
    const s = sock();
    clock.advance(45000);
    assert.equal(s.sent.at(-1)[0], 0xc0);
    clock.advance(30000); // the ping is exactly 30 s old: not yet
    assert.equal(s.closeCalls, 0);
    clock.advance(5000); // 35 s old at the next check
    assert.equal(s.closeCalls, 1);
    clock.advance(0);
    assert.deepEqual(names(events), ['connect', 'close', 'offline']);
    s.receive([0xd0, 0]); // the late answer at 40 s goes nowhere
    clock.advance(3000);
    assert.equal(sockets.length, 2);
  });

  test('ping() sends now; an unanswered older ping keeps its time', () => {
    const { sock, clock, client } = rig({ keepalive: 120 });
    const s = sock();
    client.ping();
    assert.equal(s.sent.at(-1)[0], 0xc0);
    clock.advance(20000);
    client.ping(); // the first one is still unanswered
    assert.equal(s.types().filter((t) => t === 0xc0).length, 2);
    clock.advance(15000); // 35 s after the first ping
    assert.equal(s.closeCalls, 1);
  });

  test('any data after a ping counts as its answer', () => {
    const { sock, clock, client } = rig({ keepalive: 120 });
    const s = sock();
    client.ping();
    clock.advance(10000);
    s.receive([...encodePublish('t', 'x', 0)]); // not a PINGRESP, but something arrived
    clock.advance(30000); // 40 s after the ping
    assert.equal(s.closeCalls, 0);
    clock.advance(5000); // 45 s idle: the next ping, which stays unanswered
    assert.equal(s.types().filter((t) => t === 0xc0).length, 2);
    clock.advance(30000);
    assert.equal(s.closeCalls, 0);
    clock.advance(5000);
    assert.equal(s.closeCalls, 1);
  });

  test('keep-alive 0: no pings at all', () => {
    const { sock, clock } = rig({ keepalive: 0 });
    clock.advance(3600000);
    assert.deepEqual(sock().types(), [0x10]);
    assert.equal(sock().closeCalls, 0);
  });

  test('a fifth remaining-length byte closes the socket and reconnects', () => {
    const { sock, clock, sockets, events } = rig({ reconnectPeriod: 50 });
    sock().receive([...encodePublish('a', 'b', 0), 0x30, 0x80, 0x80, 0x80, 0x80, 0x01]);
    assert.deepEqual(events[1], ['message', 'a', 'b']);
    assert.equal(sockets[0].closeCalls, 1);
    sockets[0].receive([...encodePublish('late', 'x', 0)]);
    clock.advance(50);
    assert.deepEqual(names(events), ['connect', 'message', 'close', 'offline']);
    assert.equal(sockets.length, 2);
    sockets[1].open();
    sockets[1].receive(CONNACK_OK);
    sockets[1].receive([...encodePublish('c', 'd', 0)]);
    assert.deepEqual(events.at(-1), ['message', 'c', 'd'], 'the new link starts with an empty buffer');
  });

  test('handlers run in order; one that throws does not stop the others and is rethrown later', () => {
    const { sock, clock, client } = rig();
    const order = [];
    client.on('message', () => { order.push(1); throw new Error('boom'); });
    client.on('message', () => order.push(2));
    assert.equal(client.on('close', () => {}), client, 'chainable');
    sock().receive([...encodePublish('t', 'x', 0)]);
    assert.deepEqual(order, [1, 2]);
    assert.throws(() => clock.advance(0), /boom/);
  });
});

/* ------------------------------------------------------------------ */
/* Fuzz                                                                */
/* ------------------------------------------------------------------ */

function prng(seed) {
  let s = (Math.imul(seed, 0x9e3779b1) ^ 0x5bd1e995) >>> 0 || 1;
  const next = () => {
    s ^= s << 13; s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5; s >>>= 0;
    return s / 4294967296;
  };
  for (let i = 0; i < 8; i++) next(); // small seeds start with small numbers otherwise
  return next;
}

/** Mostly packet-shaped pieces with random bodies (of the types the client acts on, or any), some plain garbage. */
function fuzzStream(rnd) {
  const out = [];
  const byte = () => Math.floor(rnd() * 256);
  const n = 1 + Math.floor(rnd() * 30);
  for (let i = 0; i < n; i++) {
    const r = rnd();
    if (r < 0.95) {
      const first = rnd() < 0.7 ? [0x30, 0x32, 0x34, 0x36, 0x3b, 0x62, 0x90, 0xd0][Math.floor(rnd() * 8)] : byte();
      const len = Math.floor(rnd() * 30);
      const body = Array.from({ length: len }, byte);
      if (len >= 2 && rnd() < 0.5) body[0] = 0, body[1] = Math.floor(rnd() * len); // a plausible topic length
      out.push(first, ...encodeLength(len), ...body);
    } else if (r < 0.99) {
      out.push(...Array.from({ length: 1 + Math.floor(rnd() * 10) }, byte));
    } else {
      out.push(byte(), 0x80 | byte(), 0x80 | byte(), 0x80 | byte(), 0x80 | byte()); // a length that needs a fifth byte
    }
  }
  return out;
}

describe('fuzz', () => {
  test('random bytes never throw past the client; only a bad length or a refusing CONNACK closes the link', () => {
    const seen = { malformed: 0, refused: 0, messages: 0 };
    for (let seed = 1; seed <= 300; seed++) {
      const rnd = prng(seed);
      const { sock, clock, client } = rig({ reconnectPeriod: 10 });
      client.on('message', () => { seen.messages++; });
      const s = sock();
      const all = fuzzStream(rnd);
      for (let i = 0; i < all.length;) {
        const k = 1 + Math.floor(rnd() * 50);
        assert.doesNotThrow(() => s.receive(all.slice(i, i + k)), `seed ${seed}`);
        i += k;
      }
      assert.doesNotThrow(() => clock.advance(100), `seed ${seed}`);
      // the link is closed exactly when the stream has a fifth length byte or a refusing CONNACK
      const r = new PacketReader();
      const ps = r.push(Uint8Array.from(all));
      const refused = ps.some((p) => p.first >> 4 === 2 && p.body.length >= 2 && p.body[1] !== 0);
      assert.equal(s.closeCalls > 0, r.malformed || refused, `seed ${seed}`);
      seen.malformed += r.malformed;
      seen.refused += refused;
    }
    // the generator reaches every branch
    assert.ok(seen.malformed > 20 && seen.refused > 20 && seen.messages > 200, JSON.stringify(seen));
  });

  test('the reader gives the same packets whatever the chunking', () => {
    for (let seed = 1; seed <= 200; seed++) {
      const rnd = prng(seed * 7919);
      const stream = Uint8Array.from({ length: Math.floor(rnd() * 300) }, () => {
        const b = Math.floor(rnd() * 256);
        return rnd() < 0.6 ? b & 0x3f : b; // short lengths, so that packets complete
      });
      const whole = new PacketReader();
      const a = whole.push(stream).map((p) => p.first + ':' + hex(p.body));
      const parts = new PacketReader();
      const b = [];
      for (let i = 0; i < stream.length;) {
        const k = 1 + Math.floor(rnd() * 8);
        b.push(...parts.push(stream.subarray(i, i + k)).map((p) => p.first + ':' + hex(p.body)));
        i += k;
      }
      assert.deepEqual(b, a, `seed ${seed}`);
      assert.equal(parts.malformed, whole.malformed);
    }
  });
});

/* ------------------------------------------------------------------ */
/* A real Aedes broker over WebSocket                                   */
/* ------------------------------------------------------------------ */

function once(client, event, timeout = 5000) {
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error('timed out waiting for ' + event)), timeout);
    let done = false;
    client.on(event, (...a) => {
      if (done) return;
      done = true;
      clearTimeout(t);
      resolve(a);
    });
  });
}

/** A queue of messages of one client, awaited one by one. */
function inbox(client) {
  const items = [];
  const waiters = [];
  client.on('message', (topic, payload) => {
    const m = { topic, text: td.decode(payload), payload };
    const w = waiters.shift();
    if (w) w(m); else items.push(m);
  });
  return {
    items,
    next(timeout = 5000) {
      if (items.length) return Promise.resolve(items.shift());
      return new Promise((resolve, reject) => {
        const t = setTimeout(() => reject(new Error('no message')), timeout);
        waiters.push((m) => { clearTimeout(t); resolve(m); });
      });
    },
  };
}

const subscribed = (client, topic, opts) =>
  new Promise((resolve) => client.subscribe(topic, opts || {}, (e) => resolve(e ? e.message : null)));

describe('against a real Aedes broker', { timeout: 30000 }, () => {
  let b;
  const clients = [];
  const open = async (opts = {}) => {
    const c = connect(b.url, { env: { WebSocket }, keepalive: 30, ...opts });
    clients.push(c);
    c.on('error', () => {});
    await once(c, 'connect');
    return c;
  };

  before(async () => {
    b = await startBroker((broker) => {
      broker.authenticate = (client, user, pass, cb) => cb(null, client.id !== 'rejected');
      broker.authorizeSubscribe = (client, sub, cb) => cb(null, sub.topic.startsWith('forbidden/') ? null : sub);
    });
  });
  after(async () => {
    for (const c of clients) c.end(true);
    await b.close();
  });

  test('two clients exchange QoS 0 and QoS 1 messages; subscriptions acknowledged', async () => {
    const a = await open({ clientId: 'alice', clean: false }); // a kept session: the broker tracks its QoS 1 deliveries
    const c = await open({ clientId: 'carol' });
    assert.equal(a.connected, true);
    const inA = inbox(a);
    const inC = inbox(c);
    assert.equal(await subscribed(a, 'room/a', { qos: 1 }), null);
    assert.equal(await subscribed(c, 'room/c'), null);

    const acked = new Promise((resolve, reject) => {
      setTimeout(() => reject(new Error('no PUBACK from alice')), 5000);
      b.broker.on('ack', (p, cl) => cl.id === 'alice' && resolve(p));
    });
    c.publish('room/a', 'hello alice', { qos: 1 }, (e) => assert.equal(e, null));
    const m1 = await inA.next();
    assert.deepEqual([m1.topic, m1.text], ['room/a', 'hello alice']);
    assert.equal((await acked)?.topic, 'room/a', 'alice acknowledged the QoS 1 delivery');

    a.publish('room/c', new Uint8Array([0, 1, 254, 255]), (e) => assert.equal(e, null));
    const m2 = await inC.next();
    assert.equal(m2.topic, 'room/c');
    assert.deepEqual(m2.payload, new Uint8Array([0, 1, 254, 255]));

    const big = new Uint8Array(70000).map((_, i) => i % 251);
    c.publish('room/a', big);
    assert.deepEqual((await inA.next()).payload, big, 'a 3-byte remaining length both ways');
  });

  test('QoS 2 requested goes out as QoS 1; a QoS 2 delivery is completed with PUBREC and PUBCOMP', async () => {
    const a = await open({ clientId: 'q2a' });
    const c = await open({ clientId: 'q2c', clean: false });
    const inC = inbox(c);
    const acks = [];
    let ackWaiter = null;
    b.broker.on('ack', (pk, cl) => {
      if (cl.id !== 'q2c') return;
      acks.push(pk?.cmd + ':' + (pk?.topic || ''));
      ackWaiter?.();
    });
    const ackFor = (want) => new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error('no ack ' + want + ' in ' + acks)), 5000);
      ackWaiter = () => acks.includes(want) && (clearTimeout(t), resolve());
      ackWaiter();
    });
    assert.equal(await subscribed(c, 'q2/#', { qos: 2 }), null);
    const seen = new Promise((resolve) => b.broker.on('publish', (p, cl) => cl && cl.id === 'q2a' && resolve(p)));
    a.publish('q2/x', 'two', { qos: 2 });
    const p = await seen;
    assert.equal(p.qos, 1);
    assert.equal(p.messageId > 0, true);
    assert.equal((await inC.next()).text, 'two');
    await ackFor('publish:q2/x'); // delivered to c at QoS 1 and answered by our PUBACK

    b.broker.publish({ cmd: 'publish', topic: 'q2/y', payload: Buffer.from('from broker'), qos: 2, retain: false }, () => {});
    assert.equal((await inC.next()).text, 'from broker');
    await ackFor('pubrel:'); // our PUBREC drew the broker's PUBREL, which our PUBCOMP completed
    assert.equal(inC.items.length, 0, 'delivered once');
  });

  test('a refused subscription and a refused connection', async () => {
    const a = await open({ clientId: 'refusals' });
    assert.equal(await subscribed(a, 'forbidden/x'), 'subscription refused');
    assert.equal(a.connected, true);

    const r = connect(b.url, { clientId: 'rejected', env: { WebSocket } });
    clients.push(r);
    const [e] = await once(r, 'error');
    assert.equal(e.message, 'connection refused (5)');
    await once(r, 'close');
    assert.equal(r.connected, false);
  });

  test('the will is delivered when a client\'s socket drops, not after a clean end()', async () => {
    const watcher = await open({ clientId: 'watcher' });
    const inW = inbox(watcher);
    assert.equal(await subscribed(watcher, 'will/#'), null);
    const will = (n) => ({ topic: 'will/' + n, payload: n + ' is gone', qos: 1 });

    const forced = await open({ clientId: 'w1', will: will('w1') });
    forced.end(true);
    let m = await inW.next();
    assert.deepEqual([m.topic, m.text], ['will/w1', 'w1 is gone']);

    const dropped = await open({ clientId: 'w2', will: will('w2') });
    b.dropClient('w2');
    await once(dropped, 'close');
    m = await inW.next();
    assert.deepEqual([m.topic, m.text], ['will/w2', 'w2 is gone']);

    const polite = await open({ clientId: 'w3', will: will('w3') });
    const gone = b.waitClient('w3', false);
    polite.end();
    await gone;
    watcher.publish('will/marker', 'after w3', { qos: 1 });
    m = await inW.next();
    assert.equal(m.text, 'after w3', 'no will before the marker');
  });

  test('reconnect after the broker closes the socket; the user subscribes again on "connect"', async () => {
    const a = await open({ clientId: 'rc', reconnectPeriod: 50 });
    const sender = await open({ clientId: 'rc-sender' });
    const inA = inbox(a);
    let connects = 0;
    a.on('connect', () => { connects++; a.subscribe('rc/t'); });
    assert.equal(await subscribed(a, 'rc/t'), null);
    const seq = [];
    a.on('close', () => seq.push('close'));
    a.on('offline', () => seq.push('offline'));

    const back = once(a, 'connect');
    b.broker.clients.rc.close();
    await back;
    assert.deepEqual(seq, ['close', 'offline']);
    assert.equal(connects, 1);
    assert.equal(a.connected, true);
    await b.waitClient('rc');
    // the subscription was made again at "connect"; wait until the broker has it
    for (let i = 0; i < 100 && !inA.items.length; i++) {
      sender.publish('rc/t', 'again');
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.equal((await inA.next()).text, 'again');
  });

  test('end(force) closes at once and stays closed; reconnectPeriod 0 stays closed too', async () => {
    const a = await open({ clientId: 'ender', reconnectPeriod: 20 });
    const gone = b.waitClient('ender', false);
    const closed = once(a, 'close');
    a.end(true);
    assert.equal(a.connected, false);
    await closed;
    await gone;
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(b.broker.clients.ender, undefined, 'not reopened');

    const z = await open({ clientId: 'zero' });
    b.dropClient('zero');
    await once(z, 'close');
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(z.connected, false);
    assert.equal(b.broker.clients.zero, undefined);
    const res = await new Promise((r) => z.publish('x', 'y', r));
    assert.equal(res.message, 'not connected');
  });
});

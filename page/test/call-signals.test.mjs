// Reading received call signals, the call's status line and history note, and the call
// security code.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, webcrypto } from 'node:crypto';
import { callNote, readCandidate, readSdp, readSignal, statusLine, peerColor, peerName, SDP_MAX } from '../src/calls/signals.js';
import { fingerprintOf, securityCode } from '../src/calls/security-code.js';

test('signals: fields are cut to size, and a signal without sender, call id or kind is nothing', () => {
  const long = 'x'.repeat(100);
  assert.deepEqual(readSignal({ k: 'offer-long-kind', cid: long, from: long, to: 'b', c3: 1 }), {
    k: 'offer-long', cid: 'x'.repeat(30), from: 'x'.repeat(40), to: 'b', c3: true,
  });
  for (const bad of [null, 'ring', {}, { k: 'ring', cid: 'c' }, { k: 'ring', from: 'a' }, { cid: 'c', from: 'a' }, { k: 5, cid: 'c', from: 'a' }, { k: 'ring', cid: ['c'], from: 'a' }]) {
    assert.equal(readSignal(bad), null, JSON.stringify(bad));
  }
  assert.equal(readSignal({ k: 'ring', cid: 'c', from: 'a', c3: '1' }).c3, false);
});

test('session descriptions: only the expected type, only a string of at most the limit', () => {
  const ok = { type: 'offer', sdp: 'v=0\r\n' };
  assert.deepEqual(readSdp(ok, 'offer'), ok);
  const cases = [
    [{ type: 'answer', sdp: 'v=0' }, 'offer'],
    [{ type: 'offer', sdp: 42 }, 'offer'],
    [{ type: 'offer', sdp: 'x'.repeat(SDP_MAX + 1) }, 'offer'],
    ['v=0', 'offer'],
    [null, 'answer'],
  ];
  for (const [sdp, type] of cases) assert.equal(readSdp(sdp, type), null);
  assert.ok(readSdp({ type: 'offer', sdp: 'x'.repeat(SDP_MAX) }, 'offer'));
});

test('candidates: three fields kept, cut and typed; anything else is nothing', () => {
  assert.deepEqual(readCandidate({ candidate: 'c'.repeat(700), sdpMid: 'm'.repeat(30), sdpMLineIndex: 1, extra: 1 }), {
    candidate: 'c'.repeat(600), sdpMid: 'm'.repeat(20), sdpMLineIndex: 1,
  });
  assert.deepEqual(readCandidate({ candidate: 'a', sdpMid: 3, sdpMLineIndex: 1.5 }), { candidate: 'a', sdpMid: null, sdpMLineIndex: null });
  for (const bad of [null, 'candidate:1', { candidate: 7 }, []]) assert.equal(readCandidate(bad), null);
});

test('who shows in a call: given name and colour, else the known ones, else the defaults', () => {
  assert.equal(peerName('N'.repeat(50), 'Known'), 'N'.repeat(40));
  assert.equal(peerName('', 'Known'), 'Known');
  assert.equal(peerName(undefined, ''), 'Guest');
  assert.equal(peerColor('#aabbcc', '#112233'), '#aabbcc');
  assert.equal(peerColor('', '#112233'), '#112233');
  assert.equal(peerColor('red', ''), peerColor('', ''));
  assert.match(peerColor('url(x)', ''), /^#[0-9a-f]{6}$/i);
});

test('the status line and the history note', () => {
  assert.equal(statusLine(0, 0), '0:00 · waiting for others');
  assert.equal(statusLine(65.9, 1), '1:05');
  assert.equal(statusLine(600, 2), '10:00 · 3 people');
  const notes = [
    [{ owner: true, connected: true, msg: '' }, ''],
    [{ owner: false, connected: true }, ''],
    [{ owner: true, connected: false, msg: 'Line is busy' }, 'Busy'],
    [{ owner: true, connected: false, msg: 'Call declined' }, 'Declined'],
    [{ owner: true, connected: false, msg: 'No answer' }, 'No answer'],
    [{ owner: true, connected: false }, 'No answer'],
    [{ owner: false, connected: false, msg: 'Could not connect to the call' }, 'Not connected'],
  ];
  for (const [call, note] of notes) assert.equal(callNote(call), note, JSON.stringify(call));
});

const sdpWith = (fp) => `v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\na=fingerprint:sha-256 ${fp}\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n`;
const FP_A = 'ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89';
const FP_B = '10:32:54:76:98:BA:DC:FE:10:32:54:76:98:BA:DC:FE:10:32:54:76:98:BA:DC:FE:10:32:54:76:98:BA:DC:FE';

test('security code: both sides read the same twenty digits, made from the sorted fingerprints', async () => {
  assert.equal(fingerprintOf(sdpWith(FP_A)), FP_A.toUpperCase());
  const mine = await securityCode(sdpWith(FP_A), sdpWith(FP_B), webcrypto.subtle);
  const theirs = await securityCode(sdpWith(FP_B), sdpWith(FP_A), webcrypto.subtle);
  assert.equal(mine, theirs);
  // worked out independently with node's own hash
  const d = createHash('sha256').update('vq-call|' + [FP_A.toUpperCase(), FP_B].sort().join('|')).digest();
  const want = [0, 4, 8, 12].map((o) => String(d.readUInt32BE(o) % 100000).padStart(5, '0')).join(' ');
  assert.equal(mine, want);
  assert.match(mine, /^\d{5} \d{5} \d{5} \d{5}$/);
  // a different fingerprint on either side gives another code; none gives no code
  assert.notEqual(await securityCode(sdpWith(FP_A), sdpWith(FP_A), webcrypto.subtle), mine);
  assert.equal(await securityCode('v=0', sdpWith(FP_B), webcrypto.subtle), '');
});

test('fuzz: random values never throw and give either nothing or fields of the promised types', () => {
  let seed = 12345;
  const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  const pick = (xs) => xs[Math.floor(rand() * xs.length)];
  const value = (depth) => {
    const kinds = ['s', 'n', 'b', 'null', 'u', 'long'];
    if (depth < 2) kinds.push('o', 'a');
    switch (pick(kinds)) {
      case 's': return pick(['ring', 'offer', 'answer', '', 'a', '#123456', 'x'.repeat(45)]);
      case 'n': return pick([0, 1, -1, 1.5, NaN, Infinity, 2 ** 40]);
      case 'b': return rand() < 0.5;
      case 'null': return null;
      case 'u': return undefined;
      case 'long': return 'y'.repeat(SDP_MAX + Math.floor(rand() * 3) - 1);
      case 'a': return [value(depth + 1), value(depth + 1)];
      default: {
        const o = {};
        for (const k of ['k', 'cid', 'from', 'to', 'c3', 'type', 'sdp', 'candidate', 'sdpMid', 'sdpMLineIndex']) if (rand() < 0.5) o[k] = value(depth + 1);
        return o;
      }
    }
  };
  for (let i = 0; i < 5000; i++) {
    const v = value(0);
    const s = readSignal(v);
    if (s) {
      assert.ok(typeof s.k === 'string' && s.k.length > 0 && s.k.length <= 10);
      assert.ok(typeof s.cid === 'string' && s.cid.length <= 30 && typeof s.from === 'string' && s.from.length <= 40);
    }
    const d = readSdp(v, 'offer');
    if (d) assert.ok(typeof d.sdp === 'string' && d.sdp.length <= SDP_MAX);
    const c = readCandidate(v);
    if (c) assert.ok(c.candidate.length <= 600 && (c.sdpMid === null || c.sdpMid.length <= 20));
  }
});

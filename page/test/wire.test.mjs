import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fromHex, hexOf, makeRoom, sealedFrame } from './helpers/wire-fixtures.mjs';
import { derive, seal, openBox } from '../src/relay/wire.js';
import { frames, onFrame, sweepFrames, CHUNK } from '../src/relay/frames.js';
import { isLate } from '../src/relay/kinds.js';

const vectors = JSON.parse(readFileSync(new URL('../../testdata/wire-vectors.json', import.meta.url)));

describe('shared wire vectors', () => {
  test('topics and keys derive from the secret', async () => {
    for (const v of vectors.derive) {
      const { roomId, key } = await derive(v.secret);
      assert.equal('vqv1/' + roomId, v.topic);
      assert.equal(key.extractable, false);
      assert.deepEqual(key.usages.sort(), ['decrypt', 'encrypt']);
      // The key is not extractable: prove it equals the vector by sealing with the raw bytes too.
      const raw = await crypto.subtle.importKey('raw', fromHex(v.key), 'AES-GCM', false, ['encrypt']);
      const iv = new Uint8Array(12);
      const a = await seal(key, { t: 'x' }, null, iv);
      const b = await seal(raw, { t: 'x' }, null, iv);
      assert.equal(hexOf(a.d), hexOf(b.d));
    }
  });

  for (const v of vectors.sealed) {
    test(`frames are byte-exact: ${v.name}`, async () => {
      const { key } = await derive(v.secret);
      const obj = JSON.parse(v.json);
      const trailing = v.trailing ? fromHex(v.trailing) : null;
      const out = await frames({ key }, obj, trailing, { iv: fromHex(v.iv), id: fromHex(v.id) });
      assert.equal(out.idKey, v.id);
      assert.deepEqual(out.frames.map(hexOf), v.frames);
      for (const f of out.frames.slice(0, -1)) assert.equal(f.length, 12 + CHUNK);
    });

    test(`frames open to the object: ${v.name}`, async () => {
      const room = await makeRoom(v.secret);
      for (const f of v.frames) await onFrame(room, fromHex(f));
      assert.equal(room.got.length, 1);
      assert.equal(JSON.stringify(room.got[0].obj), v.json);
      assert.equal(room.got[0].bytes ? hexOf(room.got[0].bytes) : '', v.trailing);
    });
  }
});

describe('receiving frames', () => {
  test('the same frame from three brokers reaches the handler once', async () => {
    const room = await makeRoom('abcdefghijklmnop');
    const [f] = await sealedFrame(room, { t: 'msg', text: 'hi' });
    await Promise.all([onFrame(room, f), onFrame(room, f), onFrame(room, f)]);
    assert.equal(room.got.length, 1);
  });

  test('short, empty-count and out-of-range frames are dropped without state', async () => {
    const room = await makeRoom('abcdefghijklmnop');
    const header = (index, count, extra = 1) => {
      const f = new Uint8Array(12 + extra);
      new DataView(f.buffer).setUint16(8, index);
      new DataView(f.buffer).setUint16(10, count);
      return f;
    };
    const cases = [
      ['12 bytes', new Uint8Array(12), 0],
      ['count 0', header(0, 0), 0],
      ['count 401', header(0, 401), 0],
      ['index equal to count', header(3, 3), 0],
      ['13 bytes, count 1: taken, then fails to open', header(0, 1), 0],
      ['count 400 index 399 waits', header(399, 400), 1],
    ];
    for (const [name, frame, asmAfter] of cases) {
      room.asm.clear();
      room.doneIds.clear();
      await onFrame(room, frame);
      assert.equal(room.asm.size, asmAfter, name);
    }
    assert.equal(room.got.length, 0);
  });

  test('parts arriving 2, 0, 2, 1 complete once; a part with another count is ignored', async () => {
    const room = await makeRoom('abcdefghijklmnop');
    const big = new Uint8Array(CHUNK * 2 + 10).fill(5);
    const fs = await sealedFrame(room, { t: 'msg', text: 'three' }, big);
    assert.equal(fs.length, 3);
    const liar = fs[1].slice();
    new DataView(liar.buffer).setUint16(10, 4);
    for (const f of [fs[2], fs[0], liar, fs[2], fs[1]]) await onFrame(room, f);
    assert.equal(room.got.length, 1);
    assert.equal(room.got[0].bytes.length, big.length);
    assert.equal(room.asm.size, 0);
  });

  test('a frame sealed under another key is dropped', async () => {
    const mine = await makeRoom('abcdefghijklmnop');
    const other = await makeRoom('ponmlkjihgfedcba');
    const [f] = await sealedFrame(other, { t: 'msg', text: 'not for you' });
    await onFrame(mine, f);
    assert.equal(mine.got.length, 0);
  });

  test('own echoes are ignored until sentIds is flushed at 3000 keys', async () => {
    const room = await makeRoom('abcdefghijklmnop');
    const out = await frames(room, { t: 'msg', text: 'echo' });
    room.sentIds.add(out.idKey);
    await onFrame(room, out.frames[0]);
    assert.equal(room.got.length, 0);
    for (let i = 0; i < 3000; i++) room.sentIds.add('k' + i);
    sweepFrames(room);
    assert.equal(room.sentIds.size, 0);
    await onFrame(room, out.frames[0]);
    assert.equal(room.got.length, 1);
  });

  test('unfinished objects are forgotten after 60 seconds', async () => {
    const room = await makeRoom('abcdefghijklmnop');
    const fs = await sealedFrame(room, { t: 'msg' }, new Uint8Array(CHUNK + 1));
    await onFrame(room, fs[0], 1000);
    sweepFrames(room, 61000);
    assert.equal(room.asm.size, 1);
    sweepFrames(room, 61001);
    assert.equal(room.asm.size, 0);
  });

  test('openBox rejects damage and a length prefix past the end', async () => {
    const { key } = await derive('abcdefghijklmnop');
    const box = await seal(key, { t: 'msg' });
    const damaged = box.d.slice();
    damaged[0] ^= 1;
    await assert.rejects(openBox(key, { iv: box.iv, d: damaged }));
    const plain = new Uint8Array([0, 0, 0, 9, 0x7b, 0x7d]);
    const d = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv: box.iv }, key, plain));
    await assert.rejects(openBox(key, { iv: box.iv, d }));
  });
});

test('late: only ephemeral kinds, more than five minutes old', () => {
  const now = 10_000_000;
  const cases = [
    [{ t: 'typing', sts: now - 300001 }, true],
    [{ t: 'typing', sts: now - 300000 }, false],
    [{ t: 'msg', sts: now - 300001 }, false],
    [{ t: 'call', sts: now - 10 * 60000 }, true],
    [{ t: 'hello' }, false],
  ];
  for (const [obj, late] of cases) assert.equal(isLate(obj, now), late, JSON.stringify(obj));
});

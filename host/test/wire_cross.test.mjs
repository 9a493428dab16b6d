// Each side opens what the other sealed: the page's modules against the host's vq_wiretool.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { derive } from '../../page/src/relay/wire.js';
import { frames, frameState, onFrame } from '../../page/src/relay/frames.js';
import { hex } from '../../page/src/core/bytes.js';

const tool = join(process.env.VQ_BUILD_DIR || 'build', 'vq_wiretool');
const fromHex = (s) => Uint8Array.from(s.match(/../g) || [], (h) => parseInt(h, 16));
const secrets = ['Qm9uam91ciBsZXMgYW1pcw', 'abcdefghijklmnop', 'x'.repeat(64)];

test('the host opens frames the page sealed, single and multi-part', async () => {
  for (const secret of secrets) {
    const { key } = await derive(secret);
    const objects = [
      [{ t: 'msg', text: 'héllo <&> 👋', sts: Date.now() }, null],
      [{ t: 'msg', text: 'with bytes' }, Uint8Array.from({ length: 50 }, (_, i) => i)],
      [{ t: 'msg', text: 'big' }, new Uint8Array(95000).fill(0xab)],
    ];
    let input = '';
    for (const [obj, bytes] of objects) input += (await frames({ key }, obj, bytes)).frames.map(hex).join('\n') + '\n';
    const out = execFileSync(tool, ['open', secret], { input, maxBuffer: 1 << 26 }).toString().trim().split('\n');
    assert.equal(out.length, objects.length);
    out.forEach((line, i) => {
      const [json, trailing] = line.split('\t');
      assert.deepEqual(JSON.parse(json), objects[i][0]);
      assert.equal(trailing, objects[i][1] ? hex(objects[i][1]) : '');
    });
  }
});

test('the page opens frames the host sealed', async () => {
  for (const secret of secrets) {
    const obj = { t: 'hello', id: 'aGVsbG8x', name: 'Ann & <Bob>', re: false, mv: 3 };
    const frame = execFileSync(tool, ['seal', secret, JSON.stringify(obj)]).toString().trim();
    const withBytes = execFileSync(tool, ['seal', secret, '{"t":"msg"}', '00ff10']).toString().trim();
    const room = { key: (await derive(secret)).key, ...frameState(), got: [] };
    room.handle = (o, b) => room.got.push([o, b]);
    await onFrame(room, fromHex(frame));
    await onFrame(room, fromHex(withBytes));
    assert.deepEqual(room.got[0], [obj, null]);
    assert.deepEqual(room.got[1][0], { t: 'msg' });
    assert.equal(hex(room.got[1][1]), '00ff10');
  }
});

// Saving a file under the real desktop host: the page hands the bytes over the host's save
// channel in pieces, and the file lands in Downloads/Velquin under its safe name, byte for
// byte. Real pieces: build/velquin with a stubbed desktop and headless Chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { fixtures, profile } from './fixtures.mjs';

const SECRET = b64u(rnd(16));
const ME = profile('bobBBBB1', 'Bob', '#3b8fd9');

const fx = fixtures({ page: false, brokers: 1 });

test('a file saved under the desktop host lands in Downloads/Velquin byte-identical, under its safe name', async () => {
  const host = await fx.host({ chats: [{ secret: SECRET, name: 'Trip' }], me: ME });
  const p = await fx.person({ base: host.url('/'), brokers: null, me: ME, chats: [{ secret: SECRET, name: 'Trip', created: 1 }] });
  const { page } = p;
  await page.waitForFunction(() => typeof window.vqHooks?.saveAtt === 'function');

  // 2 MiB + 5 bytes: three full pieces of the channel and a short last one
  const size = 2 * 1024 * 1024 + 5;
  const digest = await page.evaluate(async (n) => {
    const b = new Uint8Array(n);
    for (let i = 0; i < n; i++) b[i] = (i * 7919 + (i >> 11)) & 255;
    const blob = new Blob([b], { type: 'application/octet-stream' });
    await window.vqHooks.saveAtt({ kind: 'file', name: '..\\evil.html', mime: 'text/html', size: n, dur: 0, blob, state: 'done' });
    const d = new Uint8Array(await crypto.subtle.digest('SHA-256', b));
    return [...d].map((x) => x.toString(16).padStart(2, '0')).join('');
  }, size);
  await p.waitIn(() => window.__toasts.includes('Saved to Download / Velquin'));
  assert.ok((await p.toasts()).includes('Saving _evil.html…'));

  const folder = join(host.dir, 'Downloads', 'Velquin');
  assert.deepEqual(readdirSync(folder), ['_evil.html']);
  const bytes = readFileSync(join(folder, '_evil.html'));
  assert.equal(bytes.length, size);
  assert.equal(createHash('sha256').update(bytes).digest('hex'), digest);
  await p.close();
  assert.equal(await host.quit(), 0, 'the host stops in order on /api/quit');
});

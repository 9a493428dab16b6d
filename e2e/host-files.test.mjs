// Saving a file under the real desktop host: the page hands the bytes over the host's save
// channel in pieces, and the file lands in Downloads/Velquin under its safe name, byte for
// byte. Real pieces: build/velquin with a stubbed desktop and headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { startBroker } from '../page/test/helpers/aedes-broker.mjs';
import { hostBin, startHost } from '../host/test/harness/host-harness.mjs';
import { launchChromium } from './helpers/browser.mjs';

const SECRET = b64u(rnd(16));
const ME = { id: 'bobBBBB1', name: 'Bob' };

let broker, host, browser;

before(async () => {
  assert.ok(existsSync(hostBin), `the host binary is missing: ${hostBin} (build it, or set VQ_BUILD_DIR)`);
  broker = await startBroker();
  host = await startHost({
    brokers: [broker.url],
    chats: [{ secret: SECRET, name: 'Trip' }],
    me: ME,
    env: { VQ_TEST_INJECT: `<script>window.VQ_BROKERS=${JSON.stringify([broker.url])}</script>` },
  });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  if (host) assert.equal(await host.quit(), 0, 'the host stops in order on /api/quit');
  await broker?.close();
});

test('a file saved under the desktop host lands in Downloads/Velquin byte-identical, under its safe name', async () => {
  const context = await browser.newContext();
  await context.addInitScript(
    ([me, secret]) => {
      if (!localStorage.getItem('vq.me')) {
        localStorage.setItem('vq.me', JSON.stringify(me));
        localStorage.setItem('vq.chats', JSON.stringify([{ secret, name: 'Trip', created: 1 }]));
        localStorage.setItem('vq.nameAsked', '1');
      }
      window.__toasts = [];
      new MutationObserver(() => {
        const t = document.getElementById('toast');
        if (t && t.classList.contains('show') && t.textContent !== window.__toasts.at(-1)) window.__toasts.push(t.textContent);
      }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
    },
    [{ ...ME, color: '#3b8fd9', photo: null, ph: '' }, SECRET],
  );
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(host.url('/'));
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
  await page.waitForFunction(() => window.__toasts.includes('Saved to Download / Velquin'), null, { timeout: 20000 });
  assert.equal(await page.evaluate(() => window.__toasts.includes('Saving _evil.html…')), true);

  const folder = join(host.dir, 'Downloads', 'Velquin');
  assert.deepEqual(readdirSync(folder), ['_evil.html']);
  const bytes = readFileSync(join(folder, '_evil.html'));
  assert.equal(bytes.length, size);
  assert.equal(createHash('sha256').update(bytes).digest('hex'), digest);
  assert.deepEqual(errors, []);
  await context.close();
});

// The connection log under the real desktop host: the host's own log lines (a relay server
// that refuses the connection) are fetched with the token and shown under the tray app's
// heading, and the connection check opened from Settings marks the loopback page good.
// Real pieces: build/velquin with a stubbed desktop, an Aedes broker, headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { startBroker } from '../page/test/helpers/aedes-broker.mjs';
import { freePort, hostBin, startHost, waitFor } from '../host/test/harness/host-harness.mjs';
import { launchChromium } from './helpers/browser.mjs';

const SECRET = b64u(rnd(16));
const ME = { id: 'bobBBBB1', name: 'Bob' };

let broker, host, browser, deadUrl;

before(async () => {
  assert.ok(existsSync(hostBin), `the host binary is missing: ${hostBin} (build it, or set VQ_BUILD_DIR)`);
  broker = await startBroker();
  // nothing listens here: the host's broker loop logs each refused attempt
  deadUrl = `ws://127.0.0.1:${await freePort()}/mqtt`;
  host = await startHost({
    brokers: [broker.url, deadUrl],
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

test('Settings › Connection check marks the loopback page good; its log shows the tray app\'s lines under their heading', async () => {
  // the host has something to say first
  const relayLine = `relay ${deadUrl}: `;
  await waitFor(async () => (await host.api('diag')).text.includes(relayLine), { what: 'a relay line in the host log' });

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(
    ([me, secret]) => {
      if (!localStorage.getItem('vq.me')) {
        localStorage.setItem('vq.me', JSON.stringify(me));
        localStorage.setItem('vq.chats', JSON.stringify([{ secret, name: 'Trip', created: 1 }]));
        localStorage.setItem('vq.nameAsked', '1');
        localStorage.setItem('vq.permAsked', '1');
      }
    },
    [{ ...ME, color: '#3b8fd9', photo: null, ph: '' }, SECRET],
  );
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const origin = host.url('/').slice(0, -1);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  await page.goto(host.url('/'));
  await page.waitForFunction(() => typeof window.vqHooks?.logModal === 'function' && window.vq.DESK);
  await page.evaluate(() => window.vq.dlog('net', 'page side: online'));

  await page.click('#setBtn');
  await page.getByRole('button', { name: /^Connection check/ }).click();
  const pageLine = page.locator('.dk-chk', { hasText: 'Page address' });
  assert.equal(await pageLine.locator('.dk-mark').textContent(), '✓');
  assert.equal(await pageLine.locator('.dk-sub').textContent(), origin);
  assert.equal(await page.locator('.card-actions').getByRole('button', { name: '‹ Settings' }).count(), 1);

  await page.getByRole('button', { name: 'Connection log' }).click();
  // Linux is the host's other build; the Windows build says "--- Windows tray app ---"
  await page.waitForFunction(() => document.querySelector('.lg-head ~ .lg-row'), null, { timeout: 10000 });
  assert.equal(await page.textContent('.lg-head'), '--- Linux tray app ---');
  assert.match(await page.textContent('.lg-platform'), /^Platform: Linux · .+ · app v1 · Chrome \d+$/);
  const rows = await page.$$eval('.lg-list > *', (els) => els.map((e) => [e.className, e.textContent]));
  const head = rows.findIndex(([c]) => c === 'lg-head');
  const mine = rows.findIndex(([, t]) => t.includes('page side: online'));
  const relay = rows.findIndex(([, t], i) => i > head && t.includes(relayLine));
  assert.ok(mine >= 0 && mine < head, 'the page\'s own entries come first');
  assert.ok(relay > head, 'the host\'s lines follow under the heading');

  // the copied text carries both, the host's lines under the heading
  await page.getByRole('button', { name: 'Copy', exact: true }).click();
  const text = await page.waitForFunction(async () => {
    const t = await navigator.clipboard.readText().catch(() => '');
    return t.startsWith('Platform:') ? t : null;
  }).then((h) => h.jsonValue());
  const lines = text.split('\n');
  const at = lines.indexOf('--- Linux tray app ---');
  assert.ok(at > 0);
  assert.ok(lines.slice(0, at).some((l) => /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d {2}net +page side: online$/.test(l)));
  assert.ok(lines.slice(at + 1).some((l) => /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d {2}relay ws:\/\/127\.0\.0\.1:\d+\/mqtt: /.test(l)));

  // the filter shows the tray app's lines alone
  await page.getByRole('button', { name: /^Tray app/ }).click();
  const only = await page.$$eval('.lg-list > *', (els) => els.map((e) => e.className));
  assert.equal(only[0], 'lg-head');
  assert.ok(!(await page.textContent('.lg-list')).includes('page side: online'));

  // the host's log is guarded by the token like every other endpoint
  const res = await fetch(host.url('/api/diag'));
  assert.equal(res.status, 403);
  assert.deepEqual(errors, []);
  await context.close();
});

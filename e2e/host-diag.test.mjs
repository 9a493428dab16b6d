// The connection log under the real desktop host: the host's own log lines (a relay server
// that refuses the connection) are fetched with the token and shown under the tray app's
// heading, and the connection check opened from Settings marks the loopback page good.
// Real pieces: build/velquin with a stubbed desktop, an Aedes broker, headless Chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { freePort, waitFor } from '../host/test/harness/host-harness.mjs';
import { fixtures, profile } from './fixtures.mjs';

const SECRET = b64u(rnd(16));
const ME = profile('bobBBBB1', 'Bob', '#3b8fd9');

const fx = fixtures({ page: false, brokers: 1 });

test('Settings › Connection check marks the loopback page good; its log shows the tray app\'s lines under their heading', async () => {
  // nothing listens here: the host's broker loop logs each refused attempt; the page is
  // given the working broker alone
  const deadUrl = `ws://127.0.0.1:${await freePort()}/mqtt`;
  const host = await fx.host({
    brokers: [fx.urls[0], deadUrl],
    chats: [{ secret: SECRET, name: 'Trip' }],
    me: ME,
    env: { VQ_TEST_INJECT: `<script>window.VQ_BROKERS=${JSON.stringify(fx.urls)}</script>` },
  });
  // the host has something to say first
  const relayLine = `relay ${deadUrl}: `;
  await waitFor(async () => (await host.api('diag')).text.includes(relayLine), { what: 'a relay line in the host log' });

  const origin = host.url('/').slice(0, -1);
  const p = await fx.person({
    base: host.url('/'),
    brokers: null,
    me: ME,
    chats: [{ secret: SECRET, name: 'Trip', created: 1 }],
    permissions: ['clipboard-read', 'clipboard-write'],
  });
  const { page } = p;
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
  await p.close();
  assert.equal(await host.quit(), 0, 'the host stops in order on /api/quit');
});

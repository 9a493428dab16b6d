// An SOS while no window is open: the real desktop host sounds its alarm and shows the SOS
// balloon; opening the window silences the host and the page shows its own red alarm for
// the same message, replayed from the host's inbox. Real pieces: build/velquin with a stubbed
// desktop, a loopback Aedes broker, and headless Chromium pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { startBroker } from '../page/test/helpers/aedes-broker.mjs';
import { hostBin, startHost, tempDir, waitFor } from '../host/test/harness/host-harness.mjs';
import { buildPage, launchChromium } from './helpers/browser.mjs';

const SECRET = b64u(rnd(16));
const HOME = { id: 'homeAAAA', name: 'Home', lat: 52.52, lng: 13.405, r: 150 };
const ANN = { id: 'annAAAA1', name: 'Ann', color: '#5fb84a', photo: null, ph: '' };
const BOB = { id: 'bobBBBB1', name: 'Bob' };
const CHAT = { secret: SECRET, name: 'Trip', created: 1, places: [HOME], placesV: 1 };

let dir, hostDir, server, broker, host, browser;

before(async () => {
  assert.ok(existsSync(hostBin), `the host binary is missing: ${hostBin} (build it, or set VQ_BUILD_DIR)`);
  dir = tempDir('vq-host-sos-');
  const html = buildPage(dir);
  server = createServer((req, res) => res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(html));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  broker = await startBroker();
  // the sound theme the host looks in: one file for ringing, one for the alarm
  hostDir = tempDir('vq-host-sos-host-');
  const sounds = join(hostDir, '.local/share/sounds/freedesktop/stereo');
  mkdirSync(sounds, { recursive: true });
  for (const name of ['phone-incoming-call', 'alarm-clock-elapsed']) writeFileSync(join(sounds, name + '.oga'), '');
  host = await startHost({
    dir: hostDir,
    brokers: [broker.url],
    chats: [{ secret: SECRET, name: 'Trip' }],
    me: BOB,
    env: { VQ_TEST_INJECT: `<script>window.VQ_BROKERS=${JSON.stringify([broker.url])}</script>` },
  });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  if (host) assert.equal(await host.quit(), 0, 'the host stops in order on /api/quit');
  await broker?.close();
  server?.close();
  for (const d of [dir, hostDir]) if (d) rmSync(d, { recursive: true, force: true });
});

async function context(me, geo) {
  const ctx = await browser.newContext({ timezoneId: 'UTC' });
  await ctx.route(/^https?:\/\/(?!127\.0\.0\.1)/, (r) => r.abort());
  if (geo) {
    await ctx.grantPermissions(['geolocation']);
    await ctx.setGeolocation(geo);
  }
  await ctx.addInitScript(
    ([urls, who, chat]) => {
      if (urls) window.VQ_BROKERS = urls;
      if (!localStorage.getItem('vq.me')) {
        localStorage.setItem('vq.me', JSON.stringify(who));
        localStorage.setItem('vq.chats', JSON.stringify([chat]));
        localStorage.setItem('vq.nameAsked', '1');
        localStorage.setItem('vq.perm', '1');
      }
    },
    [geo ? [broker.url] : null, me, CHAT],
  );
  return ctx;
}

test('an SOS with no window open: the host sounds its alarm and shows the SOS balloon; the opened window shows the red alarm', async () => {
  const errors = [];
  const annCtx = await context(ANN, { latitude: 52.5201, longitude: 13.4051, accuracy: 12 });
  const ann = await annCtx.newPage();
  ann.on('pageerror', (e) => errors.push('Ann: ' + e.message));
  await ann.goto(`http://127.0.0.1:${server.address().port}/`);
  await ann.waitForFunction((s) => window.rooms.get(s)?.status === 'online', SECRET, { timeout: 15000 });
  // the host speaks for Bob: it listens to the chat
  await ann.waitForFunction(([s, id]) => window.rooms.get(s).members.get(id)?.online, [SECRET, BOB.id], { timeout: 20000 });

  await ann.evaluate((s) => window.vqLoc.locSendOnce(window.rooms.get(s), 'sos'), SECRET);
  const balloon = await waitFor(() => host.stubs.calls().find((c) => c.includes('"🆘 SOS from Ann"')), { what: 'the SOS balloon' });
  assert.ok(balloon.includes('["Home · Trip · click to open"]'), balloon);
  assert.ok(balloon.includes('"suppress-sound": <true>'), 'the balloon stays quiet: the alarm sounds');
  await waitFor(() => host.stubs.calls().some((c) => /^(paplay|pw-play|canberra-gtk-play) .*alarm-clock-elapsed\.oga/.test(c)), { what: 'the alarm sound' });
  assert.ok(!host.stubs.calls().some((c) => c.includes('phone-incoming-call')), 'the alarm, not the ringtone');

  // Bob opens the window: the page keeps its own identity and chats
  const bobCtx = await context({ ...BOB, color: '#3b8fd9', photo: null, ph: '' }, null);
  const bob = await bobCtx.newPage();
  bob.on('pageerror', (e) => errors.push('Bob: ' + e.message));
  await bob.goto(host.url('/'));
  const alarm = bob.locator('.sos-alarm');
  await alarm.waitFor({ timeout: 20000 });
  assert.equal(await alarm.getAttribute('aria-label'), 'SOS from Ann');
  assert.equal(await alarm.locator('.sos-who').innerText(), 'Ann needs help!');
  assert.equal(await alarm.locator('.sos-where').innerText(), '📍 Home');
  await bob.waitForFunction((s) => window.active?.chat.secret === s, SECRET, { timeout: 10000 });

  await alarm.getByRole('button', { name: 'Stop alarm' }).click();
  assert.equal(await bob.locator('.sos-alarm').count(), 0);
  assert.deepEqual(errors, []);
  await annCtx.close();
  await bobCtx.close();
});

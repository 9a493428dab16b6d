// A call that the real desktop host rang for while no window was open: the window opens, the
// host hands the ring over, the page shows its incoming screen and the answer connects the
// call. Real pieces: build/velquin with a stubbed desktop, a loopback Aedes broker, and two
// headless Chromium pages with fake camera and microphone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { startBroker } from '../page/test/helpers/aedes-broker.mjs';
import { hostBin, startHost, waitFor } from '../host/test/harness/host-harness.mjs';
import { buildPage, launchChromium, FAKE_MEDIA } from './helpers/browser.mjs';

const SECRET = b64u(rnd(16));
const ANN = { id: 'annAAAA1', name: 'Ann', color: '#5fb84a', photo: null, ph: '' };
const BOB = { id: 'bobBBBB1', name: 'Bob' };
const NO_ICE = { iceServers: [] };

let dir, server, broker, host, browser;

before(async () => {
  assert.ok(existsSync(hostBin), `the host binary is missing: ${hostBin} (build it, or set VQ_BUILD_DIR)`);
  dir = mkdtempSync(join(tmpdir(), 'vq-host-call-'));
  const html = buildPage(dir);
  server = createServer((req, res) => res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(html));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  broker = await startBroker();
  host = await startHost({
    brokers: [broker.url],
    chats: [{ secret: SECRET, name: 'Trip' }],
    me: BOB,
    env: { VQ_TEST_INJECT: `<script>window.VQ_BROKERS=${JSON.stringify([broker.url])};window.VQ_ICE=${JSON.stringify(NO_ICE)}</script>` },
  });
  browser = await launchChromium(FAKE_MEDIA);
});

after(async () => {
  await browser?.close();
  if (host) assert.equal(await host.quit(), 0, 'the host stops in order on /api/quit');
  await broker?.close();
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

async function annPage() {
  const context = await browser.newContext();
  await context.addInitScript(
    ([urls, ice, me, secret]) => {
      window.VQ_BROKERS = urls;
      window.VQ_ICE = ice;
      if (!localStorage.getItem('vq.me')) {
        localStorage.setItem('vq.me', JSON.stringify(me));
        localStorage.setItem('vq.chats', JSON.stringify([{ secret, name: 'Trip', created: 1 }]));
        localStorage.setItem('vq.nameAsked', '1');
        localStorage.setItem('vq.perm', '1');
      }
    },
    [[broker.url], NO_ICE, ANN, SECRET],
  );
  await context.grantPermissions(['microphone', 'camera']);
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', SECRET, { timeout: 15000 });
  return page;
}

const connected = (page) =>
  page.waitForFunction(() => {
    const c = window.vqCalls.cs.call;
    return !!c && c.peers.size === 1 && [...c.peers.values()][0].pc.connectionState === 'connected';
  }, null, { timeout: 20000 });

test('the host rings with no window open; the window opens on the incoming screen and the answer connects', async () => {
  const errors = [];
  const ann = await annPage();
  ann.on('pageerror', (e) => errors.push('Ann: ' + e.message));
  // the host speaks for Bob: Ann sees him online
  await ann.waitForFunction(([s, id]) => window.rooms.get(s).members.get(id)?.online, [SECRET, BOB.id], { timeout: 20000 });
  await ann.evaluate((s) => window.vqHooks.startCall(window.rooms.get(s), false, true), SECRET);
  await waitFor(() => host.stubs.calls().some((c) => c.includes('Ann · Incoming call')), { what: 'the host to ring' });

  const context = await browser.newContext();
  await context.grantPermissions(['microphone', 'camera']);
  // the page keeps its own identity and chats; the host's copy is for while it is closed
  await context.addInitScript(
    ([me, secret]) => {
      if (!localStorage.getItem('vq.me')) {
        localStorage.setItem('vq.me', JSON.stringify(me));
        localStorage.setItem('vq.chats', JSON.stringify([{ secret, name: 'Trip', created: 1 }]));
        localStorage.setItem('vq.nameAsked', '1');
      }
    },
    [{ ...BOB, color: '#3b8fd9', photo: null, ph: '' }, SECRET],
  );
  const bob = await context.newPage();
  bob.on('pageerror', (e) => errors.push('Bob: ' + e.message));
  await bob.goto(host.url('/'));
  await bob.waitForSelector('#incoming', { timeout: 20000 });
  assert.match(await bob.locator('#incoming').innerText(), /Audio call · Trip/);
  await bob.keyboard.press('ArrowUp');
  await Promise.all([connected(ann), connected(bob)]);
  assert.equal(await bob.evaluate(() => window.vqCalls.cs.call.inFrom), ANN.id);

  await bob.evaluate(() => window.vqCalls.actions.hangUp());
  await ann.waitForFunction(() => !window.vqCalls.cs.call, null, { timeout: 10000 });
  assert.deepEqual(errors, []);
  await context.close();
});

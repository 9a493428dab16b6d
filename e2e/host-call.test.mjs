// A call that the real desktop host rang for while no window was open: the window opens, the
// host hands the ring over, the page shows its incoming screen and the answer connects the
// call. Real pieces: build/velquin with a stubbed desktop, a loopback Aedes broker, and two
// headless Chromium pages with fake camera and microphone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { waitFor } from '../host/test/harness/host-harness.mjs';
import { fixtures, profile } from './fixtures.mjs';

const SECRET = b64u(rnd(16));
const TRIP = { secret: SECRET, name: 'Trip', created: 1 };
const ANN = profile('annAAAA1', 'Ann');
const BOB = profile('bobBBBB1', 'Bob', '#3b8fd9');
const NO_ICE = { iceServers: [] };
const MEDIA = ['microphone', 'camera'];

const fx = fixtures({ brokers: 1, media: true });

const connected = (page) =>
  page.waitForFunction(() => {
    const c = window.vqCalls.cs.call;
    return !!c && c.peers.size === 1 && [...c.peers.values()][0].pc.connectionState === 'connected';
  }, null, { timeout: 20000 });

test('the host rings with no window open; the window opens on the incoming screen and the answer connects', async () => {
  const host = await fx.host({
    chats: [{ secret: SECRET, name: 'Trip' }],
    me: BOB,
    inject: `<script>window.VQ_ICE=${JSON.stringify(NO_ICE)}</script>`,
  });
  const ann = await fx.person({ me: ANN, chats: [TRIP], ice: NO_ICE, permissions: MEDIA });
  // the host speaks for Bob: Ann sees him online
  await ann.waitRoom((r, id) => r.members.get(id)?.online, BOB.id);
  await ann.room((r) => window.vqHooks.startCall(r, false, true));
  await waitFor(() => host.stubs.calls().some((c) => c.includes('Ann · Incoming call')), { what: 'the host to ring' });

  // the page keeps its own identity and chats; the host's copy is for while it is closed
  const bob = await fx.person({ base: host.url('/'), brokers: null, me: BOB, chats: [TRIP], permissions: MEDIA });
  await bob.page.waitForSelector('#incoming', { timeout: 20000 });
  assert.match(await bob.page.locator('#incoming').innerText(), /Audio call · Trip/);
  await bob.page.keyboard.press('ArrowUp');
  await Promise.all([connected(ann.page), connected(bob.page)]);
  assert.equal(await bob.page.evaluate(() => window.vqCalls.cs.call.inFrom), ANN.id);

  await bob.page.evaluate(() => window.vqCalls.actions.hangUp());
  await ann.waitIn(() => !window.vqCalls.cs.call, null, 10000);
  await ann.close();
  await bob.close();
  assert.equal(await host.quit(), 0, 'the host stops in order on /api/quit');
});

// An SOS while no window is open: the real desktop host sounds its alarm and shows the SOS
// balloon; opening the window silences the host and the page shows its own red alarm for
// the same message, replayed from the host's inbox. Real pieces: build/velquin with a stubbed
// desktop, a loopback Aedes broker, and headless Chromium pages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { tempDir, waitFor } from '../host/test/harness/host-harness.mjs';
import { fixtures, profile } from './fixtures.mjs';

const SECRET = b64u(rnd(16));
const HOME = { id: 'homeAAAA', name: 'Home', lat: 52.52, lng: 13.405, r: 150 };
const ANN = profile('annAAAA1', 'Ann');
const BOB = profile('bobBBBB1', 'Bob', '#3b8fd9');
const CHAT = { secret: SECRET, name: 'Trip', created: 1, places: [HOME], placesV: 1 };

const fx = fixtures({ brokers: 1 });

/** A person in UTC with the chat saved and nothing beyond 127.0.0.1 reachable. */
async function person(opts) {
  const p = await fx.person({ chats: [CHAT], context: { timezoneId: 'UTC' }, ...opts, open: false });
  await p.context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (r) => r.abort());
  await p.open();
  return p;
}

/** The host with the sound theme it looks in: one file for ringing, one for the alarm. */
async function hostWithSounds() {
  const dir = tempDir('vq-host-sos-host-');
  fx.track({ close: () => rmSync(dir, { recursive: true, force: true }) });
  const sounds = join(dir, '.local/share/sounds/freedesktop/stereo');
  mkdirSync(sounds, { recursive: true });
  for (const name of ['phone-incoming-call', 'alarm-clock-elapsed']) writeFileSync(join(sounds, name + '.oga'), '');
  return fx.host({ dir, chats: [{ secret: SECRET, name: 'Trip' }], me: BOB });
}

// The sender's clock right, and 40 minutes slow: the host takes the SOS off a live link, and
// the window replaying it from the host's inbox counts from when the host got it.
for (const [clockIs, clock] of [['right', undefined], ['40 minutes slow', { time: Date.now() - 40 * 60000 }]]) {
test(`an SOS with no window open (the sender's clock ${clockIs}): the host sounds its alarm and shows the SOS balloon; the opened window shows the red alarm`, async () => {
  const host = await hostWithSounds();
  const ann = await person({ me: ANN, clock, geolocation: { latitude: 52.5201, longitude: 13.4051, accuracy: 12 }, permissions: ['geolocation'] });
  // the host speaks for Bob: it listens to the chat
  await ann.waitRoom((r, id) => r.members.get(id)?.online, BOB.id);

  await ann.room((r) => window.vqLoc.locSendOnce(r, 'sos'));
  const balloon = await waitFor(() => host.stubs.calls().find((c) => c.includes('"🆘 SOS from Ann"')), { what: 'the SOS balloon' });
  assert.ok(balloon.includes('["Home · Trip · click to open"]'), balloon);
  assert.ok(balloon.includes('"suppress-sound": <true>'), 'the balloon stays quiet: the alarm sounds');
  await waitFor(() => host.stubs.calls().some((c) => /^(paplay|pw-play|canberra-gtk-play) .*alarm-clock-elapsed\.oga/.test(c)), { what: 'the alarm sound' });
  assert.ok(!host.stubs.calls().some((c) => c.includes('phone-incoming-call')), 'the alarm, not the ringtone');

  // Bob opens the window: the page keeps its own identity and chats
  const bob = await person({ base: host.url('/'), brokers: null, me: BOB });
  const alarm = bob.page.locator('.sos-alarm');
  await alarm.waitFor({ timeout: 20000 });
  assert.equal(await alarm.getAttribute('aria-label'), 'SOS from Ann');
  assert.equal(await alarm.locator('.sos-who').innerText(), 'Ann needs help!');
  assert.equal(await alarm.locator('.sos-where').innerText(), '📍 Home');
  await bob.waitIn((s) => window.active?.chat.secret === s, SECRET, 10000);

  await alarm.getByRole('button', { name: 'Stop alarm' }).click();
  assert.equal(await bob.page.locator('.sos-alarm').count(), 0);
  await ann.close();
  await bob.close();
  assert.equal(await host.quit(), 0, 'the host stops in order on /api/quit');
});
}

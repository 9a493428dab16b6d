// The real host with no page open, on a private session bus with a recording notification
// server, as the SOS of a chat member reaches it: the alarm has a notification of its own that
// stays while later messages come in, sounds even when the player fails once, is acknowledged
// alarm by alarm; and with no player and no sound at all the host says so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, chmodSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startMosquitto, startHost, sealHex, topicOf, tempDir, waitFor } from './harness/host-harness.mjs';
import { busMissing } from './harness/status-bus.mjs';
import { startNotifyBus } from './harness/notify-bus.mjs';

const skip = busMissing() || false;
const A = 'abcdefghijklmnop';
const B = 'ponmlkjihgfedcba';
const FORTY_MINUTES = 40 * 60 * 1000;
let broker;
before(async () => { if (!skip) broker = await startMosquitto(); });
after(async () => broker?.stop());

const pub = (secret, obj) => broker.publish(topicOf(secret), Buffer.from(sealHex(secret, obj), 'hex'));
let mids = 0;
const msg = (from, name, text, extra = {}) => ({ t: 'msg', mid: `MID${String(++mids).padStart(9, '0')}`, from, name, text,
  ts: Date.now(), sts: Date.now(), ...extra });
// An SOS as a page sends it, from a sender whose clock is 40 minutes behind.
const sos = (from, name, label) => msg(from, name, `🆘 SOS — I need help!\n📍 ${label}`, {
  ts: Date.now() - FORTY_MINUTES, sts: Date.now() - FORTY_MINUTES,
  card: { type: 'sos', lat: 52.52, lng: 13.405, acc: 12, label } });

// Resolves once the host said hello in each chat, so it is subscribed to them.
async function online(...secrets) {
  const subs = await Promise.all(secrets.map((s) => broker.subscribe(topicOf(s))));
  try {
    await waitFor(() => subs.every((sub) => sub.lines.length > 0), { what: 'the host to subscribe', limit: 20000 });
  } finally {
    for (const sub of subs) sub.stop();
  }
}

// A folder with the theme's alarm sound, for XDG_DATA_DIRS.
function soundTheme(dir) {
  const stereo = join(dir, 'share', 'sounds', 'freedesktop', 'stereo');
  mkdirSync(stereo, { recursive: true });
  writeFileSync(join(stereo, 'alarm-clock-elapsed.oga'), 'OggS');
  return join(dir, 'share');
}

test('an SOS stays on screen as critical until acknowledged, alarm by alarm, and sounds though the player fails once', { skip }, async () => {
  const notify = await startNotifyBus();
  const dir = tempDir('vq-host-');
  // A player that fails its first run, as when the sound server is still starting.
  mkdirSync(join(dir, 'bin'), { recursive: true });
  const plays = join(dir, 'plays.log');
  writeFileSync(join(dir, 'bin', 'paplay'), `#!/bin/sh\necho "$1" >> '${plays}'\n` +
    `[ -e '${dir}/failed' ] || { : > '${dir}/failed'; exit 1; }\n`);
  chmodSync(join(dir, 'bin', 'paplay'), 0o755);
  const hello = online(A, B);
  const host = await startHost({ dir, brokers: [broker.urls.ws], without: ['gdbus', 'paplay'],
    chats: [{ secret: A, name: 'Family' }, { secret: B, name: 'Work' }],
    env: { DBUS_SESSION_BUS_ADDRESS: notify.address, XDG_DATA_DIRS: soundTheme(dir) } });
  try {
    await hello;

    pub(A, sos('YW5uMQ', 'Ann', 'Park'));
    const ann = await notify.notified((n) => n.summary === '🆘 SOS from Ann', "Ann's alarm");
    assert.equal(ann.body, 'Park · Family · click to open');
    assert.equal(ann.replaces, 0);
    assert.equal(ann.hints.urgency, 2);
    assert.equal(ann.timeout, 0, 'never expires');
    assert.deepEqual(ann.actions, ['default', 'Open chat', 'stop', 'Stop alarm']);

    // What follows at once: the sender's live-location message, another chat's message, and a
    // second member's SOS, which gets a notification of its own.
    pub(A, msg('YW5uMQ', 'Ann', '📍 Live location: sharing until 14:05. Open the chat map to see it.', { card: { type: 'live', until: Date.now() + 3600000 } }));
    pub(B, msg('Y2Fyb2wx', 'Carol', 'lunch?'));
    pub(A, sos('Ym9iMQ', 'Bob', 'Station'));
    const bob = await notify.notified((n) => n.summary === '🆘 SOS from Bob', "Bob's alarm");
    await notify.notified((n) => n.summary === 'Family' && n.body.startsWith('Ann: 📍 Live location'), 'the live-location balloon');
    await notify.notified((n) => n.summary === 'Work' && n.body === 'Carol: lunch?', "the other chat's balloon");
    assert.notEqual(bob.id, ann.id);
    assert.equal(bob.replaces, 0);

    // The alarm sounds, through the player that failed once and then plays again and again.
    await waitFor(() => existsSync(plays) && readFileSync(plays, 'utf8').split('\n').filter(Boolean).length >= 3,
      { what: 'repeated plays' });
    assert.match(readFileSync(plays, 'utf8'), /alarm-clock-elapsed\.oga/);
    const diag = (await host.api('diag')).text;
    assert.match(diag, /alarm: paplay on alarm-clock-elapsed\.oga failed \(exit code 1\)/);
    assert.match(diag, /alarm: played paplay on alarm-clock-elapsed\.oga/);

    // Bob's alarm stopped from its notification: only it closes, and no window opens.
    notify.act(bob.id, 'stop');
    await waitFor(() => notify.served().some((r) => r.m === 'Close' && r.id === bob.id), { what: "Bob's alarm to close" });
    const closed = (id) => notify.served().some((r) => r.m === 'Close' && r.id === id);
    assert.ok(!closed(ann.id), "Ann's alarm stays");
    assert.ok(!notify.served().some((r) => r.m === 'Notify' && r.replaces === ann.id), "nothing took Ann's alarm's place");

    // Ann's alarm clicked: it closes, and the window opens on her chat.
    notify.act(ann.id, 'default');
    await waitFor(() => closed(ann.id), { what: "Ann's alarm to close" });
    await waitFor(() => host.stubs.calls().some((c) => c.startsWith('chromium')), { what: 'the app window' });
    assert.equal((await host.api('poll', {})).json().act, A);
  } finally {
    await host.quit();
    notify.stop();
  }
});

test('with no player and no alarm sound the host says so at start and in its details', { skip }, async () => {
  const dir = tempDir('vq-host-');
  const host = await startHost({ dir, brokers: [broker.urls.ws], without: ['paplay', 'pw-play', 'canberra-gtk-play'],
    env: { PATH: join(dir, 'bin'), XDG_DATA_DIRS: join(dir, 'nothing') } });
  try {
    const hint = 'Install pulseaudio-utils (paplay) and sound-theme-freedesktop';
    await waitFor(async () => (await host.api('diag')).text.includes(`alarm: no alarm sound on this computer. ${hint}`),
      { what: 'the log line' });
    const details = JSON.parse((await host.api('c', { c: 'ab', d: '' })).text);
    assert.equal(details.alarmSound, false);
    assert.equal(details.alarmHint, hint);
  } finally {
    await host.quit();
  }
});

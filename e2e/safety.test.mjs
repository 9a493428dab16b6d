// The SOS alarm, the safety timers and the fake call between real headless Chromium pages
// that talk through a real Aedes broker on loopback. Positions come from Chromium's own
// geolocation override; time-driven cases run on Playwright's page clock; the battery is a
// stand-in for the device's battery status, driven by the test.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fixtures, profile, untilIn } from './fixtures.mjs';

const TRIP = 'SafetyTestChatSecret_001';
const WORK = 'SafetyTestChatSecret_002';
const HOME = { id: 'homeAAAA', name: 'Home', lat: 52.52, lng: 13.405, r: 150 };
const AT_HOME = { latitude: 52.5201, longitude: 13.4051, accuracy: 10 };
const FAR = { latitude: 52.538, longitude: 13.405, accuracy: 10 }; // 2 km north of Home
const MIN = 60000;
const BLOCKED = 'Location is blocked. Allow location for Velquin in your settings.';
const NOT_FOUND = 'Could not find your location. Try again outside or turn on GPS.';

const fx = fixtures({ brokers: 1, media: true });

// ---------------------------------------------------------------- people

// The device's battery, as the test sets it: level 0…1 and charging, with the events a real one fires.
function batteryDouble() {
  const bat = new EventTarget();
  Object.assign(bat, { level: 1, charging: true, chargingTime: 0, dischargingTime: Infinity });
  window.testBattery = (level, charging) => {
    bat.level = level;
    bat.charging = charging;
    bat.dispatchEvent(new Event('levelchange'));
    bat.dispatchEvent(new Event('chargingchange'));
  };
  Object.defineProperty(Navigator.prototype, 'getBattery', { value: () => Promise.resolve(bat), configurable: true });
}

// Every text put into the toast, read from the mutation records: two toasts in one task (an
// arrival, then the share it stops) are both seen, not only the last.
function recordToasts() {
  window.toasts = [];
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.type !== 'childList' || !r.target || r.target.id !== 'toast') continue;
      for (const n of r.addedNodes) if (n.nodeType === 3 && n.data && n.data !== window.toasts.at(-1)) window.toasts.push(n.data);
    }
  }).observe(document, { subtree: true, childList: true });
}

const CHATS = {
  [TRIP]: { secret: TRIP, name: 'Trip', created: 1, places: [HOME], placesV: 1 },
  [WORK]: { secret: WORK, name: 'Work', created: 1 },
};

/**
 * A person in a browser context of their own. geo: a position (granted) or null (location not
 * allowed); clock: a time to install Playwright's clock at; battery: the battery stand-in;
 * items: more local-storage values (seeded once per tab).
 */
async function person(name, id, { secrets = [TRIP], geo = AT_HOME, clock = null, battery = false, items = {}, viewport } = {}) {
  const p = await fx.person({
    me: profile(id, name),
    chats: secrets.map((s) => CHATS[s]),
    items,
    once: 'tab',
    ice: { iceServers: [] },
    context: { viewport: viewport || { width: 1280, height: 800 }, timezoneId: 'UTC', locale: 'en-GB' },
    permissions: ['microphone', 'camera', ...(geo ? ['geolocation'] : [])],
    geolocation: geo || undefined,
    init: [[recordToasts], ...(battery ? [[batteryDouble]] : [])],
    clock: clock && { time: clock },
    open: false,
  });
  // nothing leaves the machine: map tiles and place-name look-ups fail at once
  await p.context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (r) => r.abort());
  await p.open();
  return p;
}

/** Reloads a person's page and waits for the chat to be online again. */
async function reload(p) {
  await p.page.reload();
  await p.waitRoom((room) => room?.status === 'online', undefined, { secret: TRIP });
}

const toasted = (p, text) =>
  p.page.waitForFunction((t) => window.toasts.includes(t), text, { timeout: 10000 }).catch(async (e) => {
    throw new Error(`no toast "${text}" among ${JSON.stringify(await p.page.evaluate(() => window.toasts))}: ${e.message}`);
  });

async function allOnline(people, secret = TRIP) {
  for (const p of people) {
    const others = [...new Set(people.filter((q) => q.id !== p.id).map((q) => q.id))];
    await p.page.waitForFunction(
      ([s, ids]) => ids.every((i) => window.rooms.get(s).members.get(i)?.online),
      [secret, others],
      { timeout: 20000 },
    );
  }
}

/** The messages of a chat whose text begins with `start`, as plain fields. */
const msgsStarting = (p, start, secret = TRIP) =>
  p.page.evaluate(([s, t]) => window.rooms.get(s).msgs.filter((m) => m.text.startsWith(t)).map((m) => ({ mid: m.mid, text: m.text, card: m.card, mine: m.mine })), [secret, start]);

/** Waits until a chat holds `n` messages beginning with `start`; gives them. */
async function waitMsgs(p, start, n = 1, secret = TRIP) {
  await p.page.waitForFunction(([s, t, k]) => window.rooms.get(s).msgs.filter((m) => m.text.startsWith(t)).length >= k, [secret, start, n], { timeout: 20000 });
  return msgsStarting(p, start, secret);
}

const alarmShown = (p) => p.page.evaluate(() => !!document.querySelector('.sos-alarm'));
const safetyState = (p) => p.page.evaluate(() => window.vqSafety.state());

// Numbers the runs of a clock step, so a test waits for a run that began after it changed
// something, and knows that run is over before it looks.
async function countRuns(p, name) {
  await p.page.evaluate((n) => {
    const orig = window.vqHooks[n];
    window.runs = window.runs || {};
    const r = (window.runs[n] = { started: 0, done: 0 });
    window.vqHooks[n] = async (...a) => {
      const id = ++r.started;
      try {
        return await orig(...a);
      } finally {
        r.done = Math.max(r.done, id);
      }
    };
  }, name);
}

/** Moves the page clock on by `ms` and waits until a run that began after that is over. */
async function nextRun(p, name, ms = 30000) {
  const was = await p.page.evaluate((n) => window.runs[n].started, name);
  await p.page.clock.fastForward(ms);
  await p.page.waitForFunction(([n, b]) => window.runs[n].done > b, [name, was], { timeout: 45000 });
}

const modalTitle = (p) => p.page.evaluate(() => {
  const m = document.getElementById('modal');
  return m && !m.hidden ? m.querySelector('h2')?.textContent || '' : '';
});

async function openChatMenuItem(p, label, secret = TRIP) {
  await p.page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), secret);
  await p.page.getByRole('button', { name: 'Chat menu' }).click();
  await p.page.getByRole('menuitem', { name: label }).click();
}

// ---------------------------------------------------------------- SOS

test('an SOS from the map reaches the others as the red alarm; mine never rings; an open alarm survives a reload, a closed one never rings again', async () => {
  const ann = await person('Ann', 'annAAAA1');
  const annPhone = await person('Ann', 'annAAAA1'); // Ann's other device
  const bob = await person('Bob', 'bobBBBB1', { geo: null });
  await allOnline([ann, bob]);
  await annPhone.page.waitForFunction((s) => window.rooms.get(s).members.get('bobBBBB1')?.online, TRIP, { timeout: 20000 });

  // Ann asks from the chat map
  await ann.page.evaluate((s) => window.vqLoc.locOpen(window.rooms.get(s)), TRIP);
  await ann.page.locator('.lv-act.sos').click();
  assert.equal(await modalTitle(ann), 'Send SOS?');
  assert.equal(await ann.page.locator('#modal .sos-ask p').innerText(),
    'Everyone in “Trip” gets an SOS alert with your location, and your live location is shared for 1 hour.');
  await ann.page.locator('#modal').getByRole('button', { name: 'Send SOS' }).click();
  await toasted(ann, 'SOS sent to Trip');
  const [sent] = await waitMsgs(ann, '🆘 SOS');
  assert.match(sent.text, /^🆘 SOS — I need help!\n📍 Home\nhttps:\/\/\S+api=1&query=52\.52010,13\.40510$/);
  assert.deepEqual(sent.card, { type: 'sos', lat: 52.5201, lng: 13.4051, acc: 10, label: 'Home' });
  assert.ok(await ann.page.evaluate((s) => !!window.vqLoc.locShareOf(window.rooms.get(s)), TRIP), 'Ann shares her live location');
  const share = await ann.page.evaluate((s) => window.vqLoc.locShareOf(window.rooms.get(s)).until - Date.now(), TRIP);
  assert.ok(share > 59 * MIN && share <= 60 * MIN, 'for one hour');

  // Bob: the red alarm
  const alarm = bob.page.locator('.sos-alarm');
  await alarm.waitFor({ timeout: 20000 });
  assert.equal(await alarm.getAttribute('aria-label'), 'SOS from Ann');
  assert.equal(await alarm.getAttribute('role'), 'alertdialog');
  assert.deepEqual(await alarm.locator('.sos-top > div').allInnerTexts(), ['', 'SOS', 'Ann needs help!', '📍 Home', 'just now · Trip']);
  assert.deepEqual(await alarm.locator('.sos-btn').allInnerTexts(), ['Show on map', 'Call Ann', "I'm coming", 'Open chat', 'Stop alarm']);
  assert.equal((await safetyState(bob)).siren, true);

  // mine never rings: not on the sending page, not on Ann's other device
  await waitMsgs(annPhone, '🆘 SOS');
  assert.equal(await alarmShown(annPhone), false);
  assert.equal(await alarmShown(ann), false);

  // reloaded while it shows, the alarm comes back: only its buttons end it
  await reload(bob);
  await alarm.waitFor({ timeout: 20000 });
  assert.equal(await alarm.getAttribute('aria-label'), 'SOS from Ann');

  // "I'm coming": the alarm ends, Ann is told, the SOS is handled
  await alarm.getByRole('button', { name: "I'm coming" }).click();
  assert.equal(await alarmShown(bob), false);
  assert.equal((await safetyState(bob)).siren, false);
  await toasted(bob, "Sent: I'm coming");
  await waitMsgs(ann, "🚗 I saw your SOS, Ann. I'm coming!");
  assert.equal(await bob.page.evaluate(() => window.active?.chat.secret), TRIP, 'the chat opened');
  assert.deepEqual(await bob.page.evaluate(() => JSON.parse(localStorage.getItem('vq.sosDone'))), [sent.mid]);

  // Bob reloads with his history gone: the SOS comes back through catch-up and stays quiet
  await bob.context.addInitScript((s) => localStorage.removeItem('vq.h.' + s), TRIP);
  await reload(bob);
  await bob.page.waitForFunction((mid) => window.rooms.get('SafetyTestChatSecret_001').byId.has(mid), sent.mid, { timeout: 30000 });
  assert.equal(await alarmShown(bob), false);

  // a new SOS still rings; "Stop alarm" ends it
  await ann.page.evaluate((s) => window.vqLoc.locSendOnce(window.rooms.get(s), 'sos'), TRIP);
  await alarm.waitFor({ timeout: 20000 });
  await alarm.getByRole('button', { name: 'Stop alarm' }).click();
  assert.equal(await alarmShown(bob), false);
  assert.equal((await bob.page.evaluate(() => JSON.parse(localStorage.getItem('vq.sosDone')))).length, 2);

  await ann.close();
  await annPhone.close();
  await bob.close();
});

// A raw SOS object as a member's app sends it, stamped `ago` ms before the sender's now;
// `extra` adds fields (rp: 1 makes it a catch-up copy).
const sosObj = (p, mid, ago = 0, extra = {}) => p.page.evaluate(([s, id, back, more]) => {
  const me = window.me;
  const card = { type: 'sos', lat: 52.5201, lng: 13.4051, acc: 8, label: 'Home' };
  window.rooms.get(s).send({ t: 'msg', mid: id, from: me.id, name: me.name, color: me.color, ts: Date.now() - back, text: '🆘 SOS — I need help!\n📍 Home', card, ...more });
}, [TRIP, mid, ago, extra]);

test('an SOS 31 minutes old caught up after a time offline is a plain message; one without a position has no card, no alarm and no share, and says so last; a newer SOS replaces the one on screen', async () => {
  const ann = await person('Ann', 'annOLD01');
  const cara = await person('Cara', 'caraNOG1', { geo: null }); // location not allowed
  const bob = await person('Bob', 'bobOLD01');
  await allOnline([ann, bob, cara]);

  // a catch-up copy of one sent long ago
  await sosObj(ann, 'oldSosMessage0001', 31 * MIN, { rp: 1 });
  await bob.page.waitForFunction((s) => window.rooms.get(s).byId.has('oldSosMessage0001'), TRIP, { timeout: 20000 });
  assert.equal(await alarmShown(bob), false);
  assert.equal(await bob.page.evaluate((s) => window.rooms.get(s).byId.get('oldSosMessage0001').card.type, TRIP), 'sos');

  // without a position: the text says so, there is no card, and nobody's alarm rings
  await cara.page.evaluate((s) => window.vqLoc.locSendOnce(window.rooms.get(s), 'sos'), TRIP);
  // the toast's last word is that it went; why there is no position still stands above it
  const shown = await cara.page.evaluate(() => {
    const t = document.getElementById('toast');
    return { text: t.textContent, earlier: (t.dataset.earlier || '').split('\n') };
  });
  assert.equal(shown.text, 'SOS sent to Trip (without your location)');
  assert.ok([BLOCKED, NOT_FOUND].includes(shown.earlier.at(-1)), JSON.stringify(shown));
  await cara.page.waitForFunction(([a, b]) => window.toasts.includes(a) || window.toasts.includes(b), [BLOCKED, NOT_FOUND], { timeout: 30000 });
  const [blind] = await waitMsgs(bob, '🆘 SOS — I need help!\n📍 (location not available)');
  assert.equal(blind.card, null);
  assert.equal(await alarmShown(bob), false);
  assert.equal(await alarmShown(ann), false);
  // nothing follows once the toast is gone, and no empty share started
  await cara.page.waitForFunction(() => !document.querySelector('#toast.show'), null, { timeout: 20000 });
  const told = await cara.page.evaluate(() => window.toasts);
  assert.equal(told.length, 3, JSON.stringify(told));
  assert.equal(told[0], 'Sending SOS…');
  assert.ok([BLOCKED, NOT_FOUND].includes(told[1]), told[1]);
  assert.equal(told[2], 'SOS sent to Trip (without your location)');
  assert.equal(await cara.page.evaluate((s) => window.vqLoc.locShareOf(window.rooms.get(s)), TRIP), null);
  assert.deepEqual(await msgsStarting(cara, '📍 Live location'), []);

  // a fresh one rings; a newer one from the same member takes its place, the first counting as handled
  await sosObj(ann, 'freshSosMessage01', 2 * MIN);
  await bob.page.locator('.sos-alarm').waitFor({ timeout: 20000 });
  assert.match(await bob.page.locator('.sos-age').innerText(), /^2 min ago · Trip$/);
  await sosObj(ann, 'freshSosMessage02', 0);
  await bob.page.waitForFunction(() => window.vqSafety.state().sos === 'freshSosMessage02', null, { timeout: 20000 });
  assert.equal(await bob.page.locator('.sos-alarm').count(), 1);
  assert.deepEqual(await bob.page.evaluate(() => JSON.parse(localStorage.getItem('vq.sosDone'))), ['freshSosMessage01']);
  await bob.page.getByRole('button', { name: 'Stop alarm' }).click();
  assert.deepEqual(await bob.page.evaluate(() => JSON.parse(localStorage.getItem('vq.sosDone'))), ['freshSosMessage01', 'freshSosMessage02']);

  await ann.close();
  await cara.close();
  await bob.close();
});

test('a sender whose clock is 40 minutes slow raises the alarm; an SOS from another member shows beside it, and each is answered on its own', async () => {
  // neither counts Ann online (her stamps look old), yet what she sends arrives at once
  const ann = await person('Ann', 'annSLOW1', { clock: new Date(Date.now() - 40 * MIN) });
  const cara = await person('Cara', 'caraTWO1');
  const bob = await person('Bob', 'bobTWO01', { geo: null });
  await allOnline([bob, cara]);

  // the SOS each sends (the page has written it once locSendOnce is done)
  const sendSos = async (p) => {
    await p.page.evaluate((s) => window.vqLoc.locSendOnce(window.rooms.get(s), 'sos'), TRIP);
    return (await msgsStarting(p, '🆘 SOS')).find((m) => m.mine);
  };
  const fromAnn = await sendSos(ann);
  const alarm = bob.page.locator('.sos-alarm');
  await alarm.waitFor({ timeout: 20000 });
  assert.equal(await alarm.getAttribute('aria-label'), 'SOS from Ann');
  assert.equal((await safetyState(bob)).siren, true);

  const fromCara = await sendSos(cara);
  await bob.page.waitForFunction((n) => window.vqSafety.state().alarms.length === n, 2, { timeout: 20000 });
  assert.deepEqual((await safetyState(bob)).alarms, [fromAnn.mid, fromCara.mid]);
  assert.equal(await alarm.count(), 1);
  assert.equal(await alarm.getAttribute('aria-label'), 'SOS from Ann and Cara');
  assert.deepEqual(await alarm.locator('.sos-who').allInnerTexts(), ['Cara needs help!', 'Ann needs help!']);
  const card = (name) => alarm.getByRole('group', { name: 'SOS from ' + name });
  assert.match(await card('Ann').locator('.sos-age').innerText(), /^just now · /, 'counted from when it came, not from the slow stamp');

  // Cara's answered: Ann's stays, still sounding, and counts as unanswered
  await card('Cara').getByRole('button', { name: 'Stop alarm' }).click();
  assert.deepEqual((await safetyState(bob)).alarms, [fromAnn.mid]);
  assert.equal((await safetyState(bob)).siren, true);
  assert.equal(await alarm.getAttribute('aria-label'), 'SOS from Ann');
  assert.deepEqual(await bob.page.evaluate(() => JSON.parse(localStorage.getItem('vq.sosDone'))), [fromCara.mid]);

  await card('Ann').getByRole('button', { name: "I'm coming" }).click();
  assert.equal(await alarmShown(bob), false);
  assert.equal((await safetyState(bob)).siren, false);
  assert.deepEqual(await bob.page.evaluate(() => JSON.parse(localStorage.getItem('vq.sosDone'))), [fromCara.mid, fromAnn.mid]);
  await waitMsgs(ann, "🚗 I saw your SOS, Ann. I'm coming!");

  await ann.close();
  await cara.close();
  await bob.close();
});

test('an unanswered alarm sounds again after 3 minutes of quiet, for 30 minutes from the SOS (fake clock)', async () => {
  const ann = await person('Ann', 'annREP01');
  const bob = await person('Bob', 'bobREP01', { geo: null, clock: new Date() });
  await allOnline([ann, bob]);
  // Bob's time holds still from here: the SOS arrives at that instant, and only the test moves it on
  await bob.page.clock.pauseAt(await bob.page.evaluate(() => Date.now() + 1000));
  await sosObj(ann, 'repeatSosMessage1');
  await untilIn(bob.page, () => window.vqSafety.state().siren);

  // [minutes after the SOS, whether the siren sounds]
  const steps = [
    [2.99, true], [3, false], [5.99, false], [6, true], [9, false], [12, true],
    [29.99, false], [30, true], [32.99, true], [33, false], [36, false], [45, false],
  ];
  let at = 0;
  for (const [minute, sounds] of steps) {
    await bob.page.clock.runFor(Math.round(minute * MIN) - at);
    at = Math.round(minute * MIN);
    assert.equal((await safetyState(bob)).siren, sounds, minute + ' min');
    assert.equal(await alarmShown(bob), true, 'the red screen stays at ' + minute + ' min');
  }
  await bob.page.locator('.sos-alarm').getByRole('button', { name: 'Stop alarm' }).click();
  assert.equal(await alarmShown(bob), false);
  await bob.page.clock.runFor(10 * MIN);
  assert.equal((await safetyState(bob)).siren, false);

  await ann.close();
  await bob.close();
});

// ---------------------------------------------------------------- safety timers

test('low battery: falling from 16 % to 4 % sends one message; charging and falling again reports anew', async () => {
  const ann = await person('Ann', 'annBAT01', {
    clock: new Date(),
    battery: true,
    items: { 'vq.safe': { bat: { on: true, chats: [TRIP] } } },
  });
  const bob = await person('Bob', 'bobBAT01', { geo: null });
  await allOnline([ann, bob]);
  await countRuns(ann, 'batteryCheck');
  const LOW = '🔋 My phone battery is low (';

  const steps = [
    // [level, charging, messages so far, step stored]
    [0.16, false, 0, 100],
    [0.04, false, 1, 5],
    [0.03, false, 1, 5],
    [0.9, true, 1, 100],
    [0.14, false, 2, 15],
    [0.14, false, 2, 15],
  ];
  for (const [level, charging, n, lvl] of steps) {
    await ann.page.evaluate(([l, c]) => window.testBattery(l, c), [level, charging]);
    await nextRun(ann, 'batteryCheck');
    const sent = await msgsStarting(ann, LOW);
    assert.equal(sent.length, n, `${level * 100} % ${charging ? 'charging' : ''}`);
    assert.deepEqual(await ann.page.evaluate(() => JSON.parse(localStorage.getItem('vq.batSent'))), lvl === 100 && n === 0 ? null : { lvl });
  }
  const got = await waitMsgs(bob, LOW, 2);
  assert.match(got[0].text, /^🔋 My phone battery is low \(4%\)\. I may go offline soon\.\n📍 Home\nhttps:\/\/\S+query=52\.52010,13\.40510$/);
  assert.deepEqual(got[0].card, { type: 'loc', lat: 52.5201, lng: 13.4051, acc: 10, label: 'Home' });
  assert.match(got[1].text, /^🔋 My phone battery is low \(14%\)/);

  await ann.close();
  await bob.close();
});

test('daily check: asked at its time, asked again while unanswered, the chat warned once after the wait; “I’m OK” and “I need help” answer the next days', async () => {
  const ann = await person('Ann Smith', 'annOK001', {
    clock: new Date('2026-12-16T08:58:30Z'),
    items: { 'vq.safe': { ok: { on: true, time: '09:00', wait: 60, chat: TRIP } } },
  });
  // Ann's clock runs ahead of Bob's, so neither counts the other as online; messages still go through
  const bob = await person('Bob', 'bobOK001', { geo: null });
  await countRuns(ann, 'okCheck');

  await nextRun(ann, 'okCheck');
  assert.equal(await modalTitle(ann), '', 'not before its time');
  await nextRun(ann, 'okCheck', MIN);
  assert.equal(await modalTitle(ann), 'Are you OK today?');
  assert.deepEqual(await ann.page.locator('#modal .ok-ask > *').allInnerTexts(),
    ['👋', 'Good morning, Ann!', 'Tap “I’m OK” so your family knows you are fine today.']);
  assert.deepEqual(await ann.page.locator('#modal .card-actions button').allInnerTexts(), ['I need help', 'I’m OK 👍']);
  const rec = await ann.page.evaluate(() => JSON.parse(localStorage.getItem('vq.okDay')));
  assert.equal(rec.day, '2026-12-16');
  assert.equal(new Date(rec.asked).toISOString().slice(11, 16), '09:00');

  // closed without an answer: the next run asks again
  await ann.page.locator('#modal .card-x').click();
  assert.equal(await modalTitle(ann), '');
  await nextRun(ann, 'okCheck');
  assert.equal(await modalTitle(ann), 'Are you OK today?');

  // past the wait: one warning with the position, and the question goes away
  await nextRun(ann, 'okCheck', 61 * MIN);
  const WARN = '⚠️ Ann Smith did not answer today’s “Are you OK?” check (asked at 09:00). Please call to make sure everything is fine.';
  const [warned] = await waitMsgs(bob, WARN);
  assert.match(warned.text, /\n📍 Home\nhttps:\/\//);
  assert.equal(await modalTitle(ann), '');
  await nextRun(ann, 'okCheck');
  await nextRun(ann, 'okCheck', 20 * MIN);
  assert.equal((await msgsStarting(ann, '⚠️')).length, 1);
  assert.equal(await modalTitle(ann), '');

  // the next day: asked again, and answered
  await nextRun(ann, 'okCheck', 23 * 60 * MIN);
  assert.equal(await modalTitle(ann), 'Are you OK today?');
  await ann.page.locator('#modal').getByRole('button', { name: 'I’m OK 👍' }).click();
  await toasted(ann, 'Sent: I’m OK');
  await waitMsgs(bob, '👍 I’m OK today.');
  assert.equal((await ann.page.evaluate(() => JSON.parse(localStorage.getItem('vq.okDay')))).answered, true);
  await nextRun(ann, 'okCheck', 2 * 60 * MIN);
  assert.equal(await modalTitle(ann), '');
  assert.equal((await msgsStarting(ann, '⚠️')).length, 1);

  // the day after: "I need help" sends an SOS to the chat
  await nextRun(ann, 'okCheck', 22 * 60 * MIN);
  assert.equal(await modalTitle(ann), 'Are you OK today?');
  await ann.page.locator('#modal').getByRole('button', { name: 'I need help' }).click();
  const [sos] = await waitMsgs(ann, '🆘 SOS — I need help!\n📍 Home\n');
  assert.equal(sos.card.type, 'sos');
  await toasted(ann, 'SOS sent to Trip');
  assert.equal((await ann.page.evaluate(() => JSON.parse(localStorage.getItem('vq.okDay')))).answered, true);

  await ann.close();
  await bob.close();
});

test('safe arrival: a trip that never arrives warns once and is dropped three hours after due; arriving tells the chat', async () => {
  const ann = await person('Ann', 'annTRIP1', { clock: new Date('2026-12-16T14:00:00Z'), geo: FAR, secrets: [TRIP, WORK] });
  const bob = await person('Bob', 'bobTRIP1', { geo: null });
  await countRuns(ann, 'tripCheck');
  const roomShare = () => ann.page.evaluate((s) => window.vqLoc.locShareOf(window.rooms.get(s)), TRIP);

  // a chat without places explains how to add one
  await ann.page.evaluate((s) => window.vqHooks.arriveModal(window.rooms.get(s)), WORK);
  assert.equal(await modalTitle(ann), 'Safe arrival');
  assert.deepEqual(await ann.page.locator('#modal .card-actions button').allInnerTexts(), ['Cancel', 'Open the map']);
  await ann.page.locator('#modal .card-x').click();

  // from the chat map: Home, 15 minutes
  await ann.page.evaluate((s) => window.vqLoc.locOpen(window.rooms.get(s)), TRIP);
  await ann.page.locator('.lv-act', { hasText: 'Safe arrival' }).click();
  assert.equal(await modalTitle(ann), 'Safe arrival');
  await ann.page.locator('#modal .sf-chip', { hasText: '15 min' }).click();
  await ann.page.locator('#modal').getByRole('button', { name: 'Start' }).click();
  await toasted(ann, 'Safe arrival is on');
  await waitMsgs(bob, '🚶 I’m on my way to Home. I should arrive by 14:15. (Safe arrival is on)');
  const share = await roomShare();
  assert.ok(share && Math.abs(share.until - (Date.parse('2026-12-16T14:00:00Z') + 195 * MIN)) < MIN, 'shared until 3 h after due');
  assert.equal((await safetyState(ann)).trip.share, true);
  await ann.page.evaluate(() => window.vqLoc.locClose());

  // the running trip's dialog
  await ann.page.evaluate((s) => window.vqHooks.arriveModal(window.rooms.get(s)), TRIP);
  assert.deepEqual(await ann.page.locator('#modal .arr-now p').allInnerTexts(), ['🚶 Going to Home', 'Expected by 14:15 · Trip']);
  assert.deepEqual(await ann.page.locator('#modal .card-actions button').allInnerTexts(), ['Cancel trip', 'I arrived']);
  await ann.page.locator('#modal .card-x').click();

  const LATE = '⚠️ I have not arrived at Home yet (expected by 14:15).';
  await nextRun(ann, 'tripCheck');
  assert.equal((await msgsStarting(ann, '⚠️')).length, 0, 'not late yet');
  await nextRun(ann, 'tripCheck', 15 * MIN);
  const [late] = await waitMsgs(bob, LATE);
  assert.deepEqual(late.card, { type: 'loc', lat: 52.538, lng: 13.405, acc: 10, label: 'Last location' });
  await nextRun(ann, 'tripCheck', 60 * MIN);
  await nextRun(ann, 'tripCheck', 60 * MIN);
  assert.equal((await msgsStarting(ann, '⚠️')).length, 1, 'warned once');
  assert.ok((await safetyState(ann)).trip, 'still running before three hours past due');
  await nextRun(ann, 'tripCheck', 60 * MIN);
  assert.equal((await safetyState(ann)).trip, null, 'dropped three hours after due');
  assert.equal(await roomShare(), null);
  assert.equal((await msgsStarting(ann, '⚠️')).length, 1);

  // a new trip; Ann gets home
  await ann.page.evaluate((s) => window.vqHooks.arriveModal(window.rooms.get(s)), TRIP);
  await ann.page.locator('#modal').getByRole('button', { name: 'Start' }).click();
  await waitMsgs(ann, '🚶 I’m on my way to Home.', 2);
  await ann.context.setGeolocation(AT_HOME);
  // a fix from just before the move may still be the latest one at the first check: the
  // arrival shows at the latest on the check after it
  await nextRun(ann, 'tripCheck', 10 * MIN);
  await nextRun(ann, 'tripCheck', 30000);
  await toasted(ann, 'You arrived at Home');
  const [home] = await waitMsgs(bob, '✅ I arrived safely at Home.');
  assert.match(home.text, /^✅ I arrived safely at Home\.\n📍 Home\nhttps:\/\//);
  assert.equal((await safetyState(ann)).trip, null);
  assert.equal(await roomShare(), null, 'the share the trip started stopped');

  await ann.close();
  await bob.close();
});

// ---------------------------------------------------------------- fake call

async function armFake(p, { delay = 'In 5 seconds', voice = 'Someone talking', name } = {}) {
  await openChatMenuItem(p, 'Fake call…');
  assert.equal(await modalTitle(p), 'Fake call');
  if (name !== undefined) await p.page.locator('#modal input[aria-label="Caller name"]').fill(name);
  await p.page.locator('#modal .sf-chip', { hasText: delay }).click();
  await p.page.locator('#modal .sf-chip', { hasText: voice }).click();
  await p.page.locator('#modal').getByRole('button', { name: 'Start' }).click();
}

/** Drags the incoming screen's knob by dy pixels (negative: up). */
async function slide(p, dy) {
  const box = await p.page.locator('.inc-knob').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await p.page.mouse.move(x, y);
  await p.page.mouse.down();
  for (let i = 1; i <= 5; i++) await p.page.mouse.move(x, y + (dy * i) / 5);
  await p.page.mouse.up();
}

test('fake call: rings after its delay, answers with the slide into a running call with a voice, and ends; or ends unanswered, by slide, key or action', async () => {
  const ann = await person('Ann', 'annFAKE1', { clock: new Date(), viewport: { width: 390, height: 844 } });
  const bob = await person('Bob', 'bobFAKE1', { geo: null });
  await allOnline([ann, bob]);
  const fake = async () => (await safetyState(ann)).fake;

  // a real call ringing: the fake call gives way (first, while both clocks agree)
  await armFake(ann);
  await bob.page.evaluate((s) => window.vqHooks.startCall(window.rooms.get(s), false, true), TRIP);
  await ann.page.waitForFunction(() => !!window.vqCalls.cs.inc, null, { timeout: 15000 });
  await ann.page.clock.fastForward(5000);
  assert.equal(await fake(), '');
  assert.match(await ann.page.locator('#incoming').innerText(), /Audio call · Trip/);
  await ann.page.keyboard.press('ArrowDown');
  await ann.page.waitForFunction(() => !window.vqCalls.cs.inc);


  await armFake(ann);
  await toasted(ann, 'Your phone will ring in 5 seconds. You can lock the screen.');
  assert.equal(await fake(), 'armed');
  assert.equal(await ann.page.locator('#incoming').count(), 0);
  await ann.page.clock.fastForward(5000);
  await ann.page.locator('#incoming').waitFor();
  assert.deepEqual(await ann.page.locator('#incoming > div').allTextContents().then((t) => t.slice(0, 4)), ['Incoming call', 'M', 'Mom', 'Mobile']);
  // a short slide does nothing, a real one answers
  await slide(ann, -40);
  assert.equal(await fake(), 'ringing');
  await slide(ann, -160);
  await ann.page.locator('.fake-call').waitFor();
  assert.equal(await ann.page.locator('#incoming').count(), 0);
  assert.equal(await ann.page.locator('.fake-name').innerText(), 'Mom');
  assert.equal(await ann.page.locator('.fake-timer').innerText(), '00:00');
  assert.equal((await safetyState(ann)).voice, 'talk');
  await ann.page.clock.fastForward(65000);
  await ann.page.waitForFunction(() => document.querySelector('.fake-timer').textContent === '01:05');
  await ann.page.getByRole('button', { name: 'End call' }).click();
  assert.equal(await ann.page.locator('.fake-call').count(), 0);
  assert.deepEqual(await safetyState(ann).then((s) => [s.fake, s.voice]), ['', 'none']);
  assert.equal(await ann.page.evaluate(() => [localStorage.getItem('vq.fakeName'), localStorage.getItem('vq.fakeVoice')].join()), '"Mom","talk"');

  // each way of ending or answering
  const ways = [
    ['slide down ends', (p) => slide(p, 160), ''],
    ['arrow down ends', (p) => p.page.keyboard.press('ArrowDown'), ''],
    ['arrow up answers', (p) => p.page.keyboard.press('ArrowUp'), 'answered'],
    ['45 s without an answer ends', (p) => p.page.clock.fastForward(45000), ''],
    ['the app shell’s "answer" answers', (p) => p.page.evaluate(() => window.vqAction('answer')), 'answered'],
    ['the app shell’s "decline" ends', (p) => p.page.evaluate(() => window.vqAction('decline')), ''],
  ];
  for (const [what, act, after] of ways) {
    await armFake(ann, { name: 'Dad', voice: 'Silent' });
    await ann.page.clock.fastForward(5000);
    await ann.page.locator('#incoming').waitFor();
    await act(ann);
    await ann.page.waitForFunction((want) => window.vqSafety.state().fake === want, after, { timeout: 5000 }).catch(() => {});
    assert.equal(await fake(), after, what);
    assert.equal(await ann.page.locator('#incoming').count(), 0, what);
    if (after) {
      assert.equal((await safetyState(ann)).voice, 'none', what + ': silent');
      await ann.page.getByRole('button', { name: 'End call' }).click();
    }
  }

  await ann.close();
  await bob.close();
});

test('fake call: my own recording is kept and played after answering; without one the caller talks', async () => {
  const ann = await person('Ann', 'annREC01', { clock: new Date() });
  // no recording yet: "My recording" falls back to the talking voice
  await armFake(ann, { voice: 'My recording' });
  await ann.page.clock.fastForward(5000);
  await ann.page.keyboard.press('ArrowUp');
  await ann.page.waitForFunction(() => window.vqSafety.state().voice === 'talk');
  await ann.page.getByRole('button', { name: 'End call' }).click();

  // record a second of the fake microphone
  await openChatMenuItem(ann, 'Fake call…');
  await ann.page.locator('#modal .sf-chip', { hasText: 'My recording' }).click();
  const rec = ann.page.locator('#modal .fk-rec-btn');
  assert.equal(await rec.innerText(), 'Record');
  await rec.click();
  await ann.page.waitForFunction(() => /^Recording… /.test(document.querySelector('.fk-rec-status').textContent));
  await ann.page.waitForTimeout(1200); // a second of sound to record
  await rec.click();
  await ann.page.waitForFunction(() => /^Your recording: 0:0[1-9]$/.test(document.querySelector('.fk-rec-status').textContent), null, { timeout: 10000 });
  const kept = await ann.page.evaluate(async () => {
    const r = await window.vq.idb.get('fake|voice');
    return { size: r.blob.size, type: r.blob.type, dur: r.dur, t: typeof r.t };
  });
  assert.ok(kept.size > 0 && kept.dur >= 1 && kept.t === 'number', JSON.stringify(kept));
  assert.match(kept.type, /^audio\//);
  await ann.page.locator('#modal').getByRole('button', { name: 'Start' }).click();
  await ann.page.clock.fastForward(10000);
  await ann.page.keyboard.press('ArrowUp');
  await ann.page.waitForFunction(() => window.vqSafety.state().voice === 'mine');
  await ann.page.getByRole('button', { name: 'End call' }).click();
  await ann.close();
});

// ---------------------------------------------------------------- settings

test('safety settings refuse a switched-on alert without a chat, and keep what was saved', async () => {
  // the day starts at 06:00 on the page, so the daily check saved for 07:30 is not yet due
  // (at a later hour it would rightly ask at once, over the settings)
  const ann = await person('Ann', 'annSET01', { secrets: [TRIP, WORK], clock: new Date('2026-12-16T06:00:00Z') });
  await openChatMenuItem(ann, 'Safety settings');
  assert.equal(await modalTitle(ann), 'Safety settings');
  const modal = ann.page.locator('#modal');
  assert.equal(await modal.locator('.sf-hw').count(), 0, 'no power button outside the phone app');
  const save = () => modal.getByRole('button', { name: 'Save' }).click();
  const battery = modal.getByRole('switch', { name: /Low battery alert/ });
  const daily = modal.getByRole('switch', { name: /Daily “Are you OK\?” check/ });

  const cases = [
    ['battery on without a chat', () => battery.check(), 'Choose at least one chat for the battery alert'],
    ['daily check on without a chat', async () => {
      await modal.getByRole('checkbox', { name: 'Work' }).check();
      await daily.check();
    }, 'Choose the chat for the daily check'],
    ['both with chats', async () => {
      await modal.getByRole('combobox', { name: 'Chat for the daily check' }).selectOption({ label: 'Trip' });
      await modal.getByRole('combobox', { name: 'Warn the chat after' }).selectOption('180');
      await modal.locator('input[type="time"]').fill('07:30');
    }, 'Safety settings saved'],
  ];
  for (const [what, act, text] of cases) {
    await act();
    await save();
    await toasted(ann, text);
    assert.equal(await modalTitle(ann), text === 'Safety settings saved' ? '' : 'Safety settings', what);
  }
  assert.deepEqual(await ann.page.evaluate(() => JSON.parse(localStorage.getItem('vq.safe'))), {
    bat: { on: true, chats: [WORK] },
    ok: { on: true, time: '07:30', wait: 180, chat: TRIP },
    hw: { on: false, chat: '' },
  });

  // opened again, it shows what was saved
  await openChatMenuItem(ann, 'Safety settings');
  assert.equal(await battery.isChecked(), true);
  assert.equal(await modal.getByRole('checkbox', { name: 'Work' }).isChecked(), true);
  assert.equal(await modal.getByRole('checkbox', { name: 'Trip' }).isChecked(), false);
  assert.equal(await modal.getByRole('combobox', { name: 'Chat for the daily check' }).inputValue(), TRIP);
  assert.equal(await modal.locator('input[type="time"]').inputValue(), '07:30');
  await ann.close();
});

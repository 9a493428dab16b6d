// The page inside the real desktop host: the host keeps what arrives while no window is open
// and the page replays it once when it opens; the first poll only records the host's counter
// and a later change of it makes the page catch up; the goodbye beacon hands presence back to
// the host; a ring the host hands over 50 s after it began becomes a missed call; the Settings
// screen shows and changes what the host reports. Real pieces throughout: build/velquin
// (VQ_BUILD_DIR), a loopback Aedes broker, headless Chromium, and another member as a node
// Room of the page's own engine.
import '../page/test/helpers/page-in-node.mjs';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { Room } from '../page/src/relay/room.js';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { device, realClock } from '../page/test/helpers/devices.mjs';
import { waitFor } from '../host/test/harness/host-harness.mjs';
import { fixtures, profile } from './fixtures.mjs';

const SECRET = b64u(rnd(16));
const BOB = profile('bobBBBB1', 'Bob');
const MARKUP = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
const SHOTS = '/tmp/shots';

// what the plain page server was asked for: the host's API must never be among it
const served = [];
const fx = fixtures({ brokers: 1, pageOptions: { handle: (req) => void served.push(req.url) } });
let host, ann, bob;

before(async () => {
  await fx.ready;
  host = await fx.host({ chats: [{ secret: SECRET, name: 'Trip' }], me: { id: BOB.id, name: BOB.name } });
  ann = device('Ann', { clock: realClock, brokers: fx.urls });
  // Ann leaves before the broker closes: a room cut off by it logs, and the log's delayed
  // write would hold the process open
  fx.track({ close: () => ann.room?.stop() });
  bob = await bobBrowser();
});

after(async () => assert.equal(await host?.quit(), 0, 'the host stops in order on /api/quit'));

// ---------------------------------------------------------------- the people

/** Ann, another member, as the page's own room engine in node; online before it returns. */
async function annOnline() {
  ann.room?.stop();
  const room = new Room({ secret: SECRET, name: 'Trip', created: 0 }, ann.env);
  room.got = [];
  const handle = room.handle.bind(room);
  room.handle = (o, bytes) => {
    room.got.push({ o, at: Date.now() });
    handle(o, bytes);
  };
  ann.room = room;
  await waitFor(() => room.status === 'online', { what: 'Ann online' });
  return room;
}

/** Bob's browser on the host's page: his identity and the chat saved; every request to the host's API recorded. */
async function bobBrowser() {
  const p = await fx.person({
    base: host.url('/'),
    brokers: null,
    me: BOB,
    chats: [{ secret: SECRET, name: 'Trip', created: 1 }],
    settled: false,
    open: false,
  });
  const api = [];
  p.context.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname.startsWith('/api/')) api.push({ path: url.pathname, query: url.searchParams, body: r.postData(), at: Date.now(), req: r });
  });
  return Object.assign(p, { api, calls: (path) => api.filter((a) => a.path === path) });
}

// ---------------------------------------------------------------- what the host and the page hold

async function hostInbox() {
  const res = await fetch(host.url('/api/inbox'), { headers: { 'X-VQ-Token': host.config().token } });
  return res.json();
}

/** The page's view of the chat: how often each text is held, the unread count, the open chat. */
const chatState = (page) =>
  page.evaluate((s) => {
    const room = window.rooms.get(s);
    const texts = {};
    for (const m of room.msgs) if (m.text) texts[m.text] = (texts[m.text] || 0) + 1;
    const calls = room.msgs
      .filter((m) => m.card && m.card.type === 'call')
      .map((m) => ({ mid: m.mid, from: m.from, name: m.name, ...m.card }));
    return { texts, unread: room.unread, open: window.active === room, calls };
  }, SECRET);

const holds = (page, text) =>
  page.waitForFunction(([s, t]) => window.rooms.get(s)?.msgs.some((m) => m.text === t), [SECRET, text], { timeout: 15000 });

// ---------------------------------------------------------------- the cases

test('messages kept while no window was open are replayed once, counted, and shown as plain text', async () => {
  const room = await annOnline();
  room.sendMsg({ text: 'Are you there?' });
  room.sendMsg({ text: MARKUP });
  await waitFor(async () => (await hostInbox()).filter((i) => i.o.t === 'msg').length === 2, { what: 'the host to keep both' });
  // Ann is gone before Bob opens the window: only the host can hand him the messages.
  room.stop();

  const page = await bob.open();
  await holds(page, MARKUP);
  await holds(page, 'Are you there?');
  // a few polls later: the first answer only recorded the counter, nothing was replayed again
  await waitFor(() => bob.calls('/api/poll').length >= 3, { what: 'three polls' });
  const inbox = bob.calls('/api/inbox');
  assert.equal(inbox.length, 1, 'only the start-up replay asked for the inbox');
  assert.equal(inbox[0].query.get('since'), '-120000', 'a first start replays everything the host kept');
  assert.equal(inbox[0].req.headers()['x-vq-token'], host.config().token);

  const state = await chatState(page);
  assert.deepEqual(state.texts, { 'Are you there?': 1, [MARKUP]: 1 });
  assert.equal(state.unread, 2, 'both count as unread in the closed chat');
  assert.equal(state.open, false);

  // the received markup stays text wherever it shows
  assert.equal(await page.evaluate(() => document.querySelector('img[src="x"]') === null && window.__pwned === undefined), true);
  assert.ok((await page.textContent('#chatList')).includes('<b>bold</b>'), 'the preview shows the markup as text');

  // the poll told the host who the user is and which chats to watch
  const poll = JSON.parse(bob.calls('/api/poll').at(-1).body);
  assert.equal(poll.visible, true);
  assert.deepEqual(poll.chats, [{ secret: SECRET, name: 'Trip', mv: 0, legacy: false }]);
  await waitFor(() => host.config().meColor === BOB.color, { what: 'the profile in the host configuration' });
  assert.deepEqual(
    { meId: host.config().meId, meName: host.config().meName, chats: host.config().chats },
    { meId: BOB.id, meName: BOB.name, chats: [{ secret: SECRET, name: 'Trip' }] },
  );

  // A message stored while the window is open moves the host's counter: the page catches up
  // from its last catch-up minus 5 s, and the copy it already had live is not doubled.
  const firstPoll = bob.calls('/api/poll')[0].at;
  await annOnline();
  ann.room.sendMsg({ text: 'One more thing' });
  await holds(page, 'One more thing');
  await waitFor(() => bob.calls('/api/inbox').length === 2, { what: 'the catch-up replay' });
  const since = Number(bob.calls('/api/inbox')[1].query.get('since'));
  assert.ok(since >= firstPoll - 5000 - 1000 && since < Date.now() - 4000, `catch-up since ${since}`);
  const replayed = await (await bob.calls('/api/inbox')[1].req.response()).json();
  assert.ok(replayed.some((i) => i.o.text === 'One more thing'), 'the new message was among the replayed items');
  await waitFor(async () => (await chatState(page)).unread === 3, { what: 'three unread' });
  assert.deepEqual((await chatState(page)).texts, { 'Are you there?': 1, [MARKUP]: 1, 'One more thing': 1 });
  assert.deepEqual(bob.errors, []);
});

test('a wall clock set back an hour: the reopened window still gets what the host kept meanwhile, read by the host’s sequence', async () => {
  await bob.page.close();
  // the page last polled "an hour from now" by the clock as it was before it went back
  await bob.context.addInitScript(() => {
    if (localStorage.getItem('test.setBack')) return;
    localStorage.setItem('test.setBack', '1');
    localStorage.setItem('vq.deskLast', String(Date.now() + 3600000));
  });
  const room = await annOnline();
  const texts = ['After the change 1', 'After the change 2', 'After the change 3'];
  for (const text of texts) room.sendMsg({ text });
  await waitFor(async () => (await hostInbox()).filter((i) => texts.includes(i.o.text)).length === 3, { what: 'the host to keep all three' });
  room.stop();
  const asked = bob.calls('/api/inbox').length;
  const page = await bob.open();
  for (const text of texts) await holds(page, text);
  const read = bob.calls('/api/inbox')[asked];
  assert.match(read.query.get('after') || '', /^\d+$/, 'read by sequence');
  assert.ok(read.query.get('run'), 'of the host’s run');
});

test('closing the window sends the goodbye beacon: the host speaks for the user within seconds', async () => {
  const room = ann.room && !ann.room.dead ? ann.room : await annOnline();
  const page = bob.page || (await bob.open());
  // the host heard from this window: it counts as alive and the host keeps quiet
  await waitFor(() => bob.calls('/api/poll').some((p) => p.req.frame().page() === page), { what: 'a poll' });
  const closedAt = Date.now();
  await page.close({ runBeforeUnload: false });
  // The beacon leaves with the page, out of the browser's request events; what shows it
  // arrived with a valid token is the host: without it, the host would count the page alive
  // for 75 s and stay silent, with it the host announces the user 3 to 8 s later.
  await waitFor(() => room.got.some((g) => g.o.t === 'hello' && g.o.id === BOB.id && g.at > closedAt), {
    limit: 15000,
    what: "the host's hello for Bob",
  });
});

test('a ring handed over 50 s after it began is logged as a missed call and opens the chat', async () => {
  const cid = b64u(rnd(9));
  const room = ann.room && !ann.room.dead ? ann.room : await annOnline();
  room.send({ t: 'call', k: 'ring', cid, from: ann.me.id, name: 'Ann', color: ann.me.color, video: true, c3: 1 });
  await waitFor(() => host.stubs.calls().some((c) => c.includes('Ann · Incoming video call')), { what: 'the host to ring' });

  // The window opens with its clock 50 s after the ring began; its first poll is visible,
  // so the host hands the ring over as "ring:" and stops ringing itself.
  await bob.context.clock.install({ time: Date.now() + 50000 });
  const page = await bob.open();
  await page.waitForFunction((s) => window.active === window.rooms.get(s), SECRET, { timeout: 15000 });
  const state = await chatState(page);
  assert.deepEqual(
    state.calls.map(({ mid, from, name, dir, missed, video }) => ({ mid, from, name, dir, missed, video })),
    [{ mid: 'call-' + cid, from: ann.me.id, name: 'Ann', dir: 'in', missed: true, video: true }],
  );
  assert.equal(await page.textContent('#toast'), 'Missed call from Ann');
});

test('Settings shows what the host reports and turns start with Windows on', async () => {
  const page = bob.page || (await bob.open());
  // the desktop wiring: gear and footer link open Settings; the start-with-Windows warning shows
  assert.equal(await page.isVisible('#connLink'), false);
  assert.equal(await page.isVisible('#setLink'), true);
  await page.waitForSelector('#deskWarn:not([hidden])');
  assert.equal(await page.getAttribute('#setBtn', 'class').then((c) => c.split(' ').includes('dot')), true);

  await page.click('#setBtn');
  const rows = () =>
    page.$$eval('.dk-sec:not(.pv-sec) .dk-row', (els) => els.map((e) => [e.querySelector('.dk-title').textContent, e.querySelector('.dk-val')?.textContent || '']));
  assert.deepEqual(await rows(), [
    ['Start with Windows', 'Off'],
    ['Running in the tray', 'Yes ✓'],
    ['Background check', ''],
    ['Connection check', ''],
    ['Test notification', ''],
    ['Notification settings', ''],
    ['Appearance', ''],
    ['About Velquin', 'Linux - v1'],
  ]);

  mkdirSync(SHOTS, { recursive: true });
  for (const [width, height] of [[390, 844], [1280, 800]]) {
    for (const colorScheme of ['light', 'dark']) {
      await page.setViewportSize({ width, height });
      await page.emulateMedia({ colorScheme });
      await page.screenshot({ path: `${SHOTS}/bridge-settings-${width}-${colorScheme}.png` });
    }
  }

  // turning it on goes through the host; Settings opens again with the fresh answer
  await page.click('.dk-row:has-text("Start with Windows")');
  await page.waitForFunction(() => document.querySelector('#toast')?.textContent === 'Start with Windows is on');
  await page.waitForFunction(() => document.querySelector('.dk-row .dk-val')?.textContent === 'On ✓', null, { timeout: 5000 });
  assert.equal(await page.isVisible('#deskWarn'), false);
  assert.equal(await page.getAttribute('#setBtn', 'class').then((c) => c.split(' ').includes('dot')), false);
  assert.equal((await host.api('c', { c: 'au', d: '' })).text, '1');

  // the Connection check reached from Settings tests the broker and leads back
  await page.click('.dk-row:has-text("Connection check")');
  await page.waitForSelector('.dk-conn .dk-chk:has-text("127.0.0.1") .dk-mark.good', { timeout: 12000 });
  await page.click('.card-actions button:has-text("‹ Settings")');
  await page.waitForSelector('.dk-settings');

  // About names the system the host runs on and shows the welcome screen's mark
  await page.click('.dk-row:has-text("About Velquin")');
  await page.waitForSelector('.dk-about');
  assert.match(await page.textContent('.dk-about-ver'), /^Linux - v1( · .+)?$/);
  assert.equal(await page.getAttribute('.dk-about-icon use', 'href'), '#vqMark');
  const facts = await page.$$eval('.dk-fact dt', (els) => els.map((e) => e.textContent));
  assert.ok(facts.includes('Linux') && facts.includes('Starts with Linux') && !facts.some((f) => /Windows/.test(f)), facts.join(', '));
  await page.click('.card-actions button:has-text("‹ Settings")');
  await page.waitForSelector('.dk-settings');
  assert.deepEqual(bob.errors, []);
});

test('in a plain browser nothing polls, and the footer link opens the connection check', async () => {
  // a named person: the first-run name prompt would cover the footer on a slow start
  const p = await fx.person({
    me: profile('carCCCC1', 'Cara'),
    settled: false,
    brokers: [fx.urls[0], 'ws://127.0.0.1:9/mqtt'],
  });
  const { page } = p;
  assert.equal(await page.isVisible('#setLink'), false);
  await page.click('#connLink');
  await page.waitForSelector('.dk-conn');
  const line = (label) => page.locator('.dk-conn .dk-chk', { hasText: label });
  // the working broker answers, the closed port does not
  await line(fx.urls[0].replace('ws://', '')).locator('.dk-mark.good').waitFor({ timeout: 12000 });
  await line('127.0.0.1:9').locator('.dk-mark.bad').waitFor({ timeout: 12000 });
  assert.equal(await line('Secure page').locator('.dk-mark.good').count(), 1);
  // a loopback address is as good as https: browsers treat it as a secure context
  assert.equal(await line('Page address').locator('.dk-mark.good').count(), 1);
  assert.deepEqual(served.filter((u) => u.startsWith('/api/')), [], 'no bridge traffic outside the host');
});

// Disappearing and scheduled messages, broadcast and the team board between real headless
// Chromium pages through a real Aedes broker on loopback. Each person reaches the broker
// through a TCP gate of their own, so a test can take one person offline; time moves with
// Playwright's page clock where a test waits for the 30-second clock.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startGate } from '../page/test/helpers/gate.mjs';
import { shooter } from './helpers/shots.mjs';
import { fixtures, profile } from './fixtures.mjs';

const SHOTS = process.env.VQ_SHOTS || '/tmp/shots-timed';
const WAIT = { timeout: 20000 };
const CHAT_NAMES = { TimedTestChatSecret_0001: 'Trip', TimedTestChatSecret_0002: 'Work', TimedTestChatSecret_0003: 'Shop' };
const [TRIP, WORK, SHOP] = Object.keys(CHAT_NAMES);
const COLORS = { Ann: '#e17076', Bob: '#4a9bd8', Cyd: '#5fb84a' };
const HARBOUR = [52.52, 13.405];
const STATION = [52.5125, 13.3901];

const fx = fixtures({ brokers: 1 });

// ---------------------------------------------------------------- people

const chatRecord = (secret, extra = {}) => ({ secret, name: CHAT_NAMES[secret], created: 1, ...extra });

/**
 * A person in a browser context of their own, reaching the broker through their own gate.
 * Options: chats (records), items (more stored values), clock (install the page clock,
 * true for now), at (a position), once (seed the storage once per "tab" or per "context"),
 * init (more scripts before the bundle).
 */
async function person(name, id, { chats = [chatRecord(TRIP)], items = {}, clock = null, at = HARBOUR, once = 'tab', init = [] } = {}) {
  const gate = fx.track(await startGate(fx.brokers[0].port));
  const p = await fx.person({
    me: profile(id, name, COLORS[name] || '#4a9bd8'),
    chats,
    items,
    once,
    init,
    brokers: [gate.url],
    ice: { iceServers: [] },
    // a geocoder that is not there: names come from the chat's saved places
    globals: { VQ_GEOCODE: { osm: 'http://127.0.0.1:9/none', second: 'http://127.0.0.1:9/none' } },
    context: { reducedMotion: 'reduce' },
    permissions: ['geolocation'],
    geolocation: { latitude: at[0], longitude: at[1], accuracy: 12 },
    clock,
  });
  return Object.assign(p, { gate });
}

async function allOnline(people, secret = TRIP) {
  for (const p of people) {
    const others = people.filter((q) => q !== p).map((q) => q.id);
    await p.page.waitForFunction(([s, ids]) => ids.every((i) => window.rooms.get(s).members.get(i)?.online), [secret, others], WAIT);
  }
}

const online = (p, secret = TRIP) => p.page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', secret, WAIT);
const openChat = (p, secret = TRIP) => p.page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), secret);
const toasted = (p, text) => p.page.waitForFunction((t) => window.__toasts.includes(t), text, WAIT);
const dialog = (p) => p.page.locator('#modal .card');
const texts = (p, secret = TRIP) => p.page.evaluate((s) => window.rooms.get(s).msgs.map((m) => m.text), secret);
const timer = (p, secret = TRIP) => p.page.evaluate((s) => {
  const c = window.rooms.get(s).chat;
  return { ttl: c.ttl, ttlAt: c.ttlAt };
}, secret);
const hasText = (p, text, secret = TRIP) =>
  p.page.waitForFunction(([s, t]) => window.rooms.get(s).msgs.some((m) => m.text === t), [secret, text], WAIT);
const lacksText = (p, text, secret = TRIP) =>
  p.page.waitForFunction(([s, t]) => !window.rooms.get(s).msgs.some((m) => m.text === t), [secret, text], WAIT);

async function chatMenu(p, item) {
  await p.page.getByRole('button', { name: 'Chat menu' }).click();
  await p.page.getByRole('menuitem', { name: item }).click();
}
const menuLabels = async (p) => {
  await p.page.getByRole('button', { name: 'Chat menu' }).click();
  const labels = await p.page.locator('#menu .mi').allTextContents();
  await p.page.keyboard.press('Escape');
  return labels;
};

const shot = shooter(SHOTS);

/** Takes a person offline (or back) and waits until their room says so. */
async function setOnline(p, on, secret = TRIP) {
  if (on) p.gate.up();
  else p.gate.down();
  await p.page.waitForFunction(([s, want]) => (window.rooms.get(s).status === 'online') === want, [secret, on], WAIT);
}

// ---------------------------------------------------------------- disappearing messages

test('the timer dialog: a choice is kept, told to the other member, announced, and named in the menu', async () => {
  const ann = await person('Ann', 'annTTL01');
  const bob = await person('Bob', 'bobTTL01');
  await allOnline([ann, bob]);
  await openChat(ann);
  await openChat(bob);

  await chatMenu(ann, 'Disappearing messages');
  const card = dialog(ann);
  assert.equal(await card.locator('h2').textContent(), 'Disappearing messages');
  assert.equal(
    await card.locator('.tm-intro').textContent(),
    'New messages in “Trip” are deleted from every phone after the time you choose. Earlier messages stay. Anyone in the chat can change this.',
  );
  assert.deepEqual(await card.locator('.tm-choice').allTextContents(), ['Off', '1 hour', '24 hours', '7 days', '30 days']);
  assert.equal(await card.getByRole('radio', { name: 'Off' }).isChecked(), true);
  await card.getByText('24 hours').click();
  await shot(ann.page, 'ttl-dialog-desktop-light.png');
  await card.getByRole('button', { name: 'Save' }).click();
  await toasted(ann, 'Disappearing messages: 24 hours');

  const notice = '⏱️ Disappearing messages are on: new messages are deleted after 24 hours.';
  await hasText(bob, notice);
  const annTimer = await timer(ann);
  assert.equal(annTimer.ttl, 86400);
  await bob.page.waitForFunction((s) => window.rooms.get(s).chat.ttl === 86400, TRIP, WAIT);
  assert.deepEqual(await timer(bob), annTimer, 'the setting and its time travel as they are');
  // the notice itself already disappears with the new timer, on both sides
  for (const p of [ann, bob]) {
    const m = await p.page.evaluate(([s, t]) => {
      const x = window.rooms.get(s).msgs.find((y) => y.text === t);
      return { exp: x.exp, ts: x.ts };
    }, [TRIP, notice]);
    assert.equal(m.exp - m.ts, 86400000, p.name);
  }
  assert.ok((await menuLabels(bob)).includes('Disappearing messages: 24 hours'));

  // saving what is already chosen changes nothing and says nothing
  const before = (await texts(ann)).length;
  await chatMenu(ann, 'Disappearing messages: 24 hours');
  assert.equal(await dialog(ann).getByRole('radio', { name: '24 hours' }).isChecked(), true);
  await dialog(ann).getByRole('button', { name: 'Save' }).click();
  assert.equal((await texts(ann)).length, before);
  assert.deepEqual(await timer(ann), annTimer);

  // a value chosen elsewhere that is none of the choices is named by its hours, and shows marked
  await bob.page.evaluate((s) => window.vqTimed.setTtl(window.rooms.get(s), 7200), TRIP);
  await ann.page.waitForFunction((s) => window.rooms.get(s).chat.ttl === 7200, TRIP, WAIT);
  assert.ok((await menuLabels(ann)).includes('Disappearing messages: 2 hours'));
  await chatMenu(ann, 'Disappearing messages: 2 hours');
  assert.equal(await dialog(ann).getByRole('radio', { name: '2 hours' }).isChecked(), true);
  await dialog(ann).getByRole('radio', { name: 'Off' }).check();
  await dialog(ann).getByRole('button', { name: 'Save' }).click();
  await toasted(ann, 'Disappearing messages off');
  await hasText(bob, '⏱️ Disappearing messages are off.');
  await bob.page.waitForFunction((s) => window.rooms.get(s).chat.ttl === 0, TRIP, WAIT);
  const off = await bob.page.evaluate((s) => window.rooms.get(s).msgs.find((m) => m.text === '⏱️ Disappearing messages are off.').exp, TRIP);
  assert.equal(off, undefined, 'the "off" notice stays');
  await ann.close();
  await bob.close();
});

// Both set a timer while offline; Bob's is the later one. Whoever comes back first, both end
// with Bob's: the later by its setter's clock, even when its "ttl" reached nobody at first.
for (const first of ['Ann', 'Bob']) {
  test(`two members set timers while offline; ${first} comes back first; both end with the later one`, async () => {
    const ann = await person('Ann', 'annNEW0' + first[0], { clock: true });
    const bob = await person('Bob', 'bobNEW0' + first[0], { clock: true });
    await allOnline([ann, bob]);
    await setOnline(ann, false);
    await setOnline(bob, false);
    await ann.page.evaluate((s) => window.vqTimed.setTtl(window.rooms.get(s), 3600), TRIP);
    // Bob's setting is stamped later by his clock
    await bob.page.waitForFunction((at) => Date.now() > at, (await timer(ann)).ttlAt, WAIT);
    await bob.page.evaluate((s) => window.vqTimed.setTtl(window.rooms.get(s), 604800), TRIP);
    const later = await timer(bob);
    assert.ok(later.ttlAt > (await timer(ann)).ttlAt);

    // away long enough that coming back asks the others for what was missed
    for (const p of [ann, bob]) await p.page.clock.fastForward(21000);
    const [one, two] = first === 'Ann' ? [ann, bob] : [bob, ann];
    await setOnline(one, true);
    await setOnline(two, true);
    for (const p of [ann, bob]) {
      await p.page.waitForFunction(([s, at]) => window.rooms.get(s).chat.ttlAt === at, [TRIP, later.ttlAt], WAIT);
      assert.deepEqual(await timer(p), later, p.name);
    }
    await ann.close();
    await bob.close();
  });
}

test('a member who joins later learns the timer from the catch-up, and the later setting still wins', async () => {
  const bob = await person('Bob', 'bobJOIN1');
  await openChat(bob);
  await bob.page.evaluate((s) => window.vqTimed.setTtl(window.rooms.get(s), 604800), TRIP);
  const set = await timer(bob);
  // Ann opens the chat for the first time: nobody held the "ttl" for her
  const ann = await person('Ann', 'annJOIN1');
  await hasText(ann, '⏱️ Disappearing messages are on: new messages are deleted after 7 days.');
  await ann.page.waitForFunction((s) => window.rooms.get(s).chat.ttl === 604800, TRIP, WAIT);
  assert.deepEqual(await timer(ann), set);
  // her own messages now disappear like everyone else's
  await openChat(ann);
  await ann.page.locator('#msgInput').fill('Noted');
  await ann.page.locator('#msgInput').press('Enter');
  const m = await ann.page.evaluate((s) => window.rooms.get(s).msgs.find((x) => x.text === 'Noted'), TRIP);
  assert.equal(m.exp - m.ts, 604800000);
  // a replayed older setting never undoes a newer one
  await bob.page.evaluate((s) => window.rooms.get(s).handle({ t: 'ttl', from: 'someone1', ttl: 3600, at: 5 }), TRIP);
  assert.deepEqual(await timer(bob), set);
  await ann.close();
  await bob.close();
});

// A chat whose timer is set but that has nothing to replay: a newcomer learns the timer from
// the catch-up all the same, from the timer alone. One chat of each case, side by side.
test('a member who joins a chat with a timer but nothing to replay learns the timer, and its next message disappears', async () => {
  const now = Date.now();
  const from = { from: 'cydLATE1', name: 'Cyd', color: COLORS.Cyd, reply: null, att: null };
  const cases = [
    // [what, chat, its history]
    ['no messages', TRIP, []],
    ['only messages that expired or are about to', WORK, [
      { mid: 'goneMsg00001', ...from, ts: now - 90000, text: 'Expired', exp: now - 1000 },
      { mid: 'goneMsg00002', ...from, ts: now - 60000, text: 'Nearly gone', exp: now + 30000 },
    ]],
  ];
  const set = { ttl: 3600, ttlAt: now - 600000 };
  const bob = await person('Bob', 'bobLATE1', {
    chats: cases.map(([, s]) => chatRecord(s, set)),
    items: Object.fromEntries(cases.map(([, s, history]) => ['vq.h.' + s, history])),
  });
  const ann = await person('Ann', 'annLATE1', { chats: cases.map(([, s]) => chatRecord(s)) });
  for (const [what, s] of cases) {
    await ann.page.waitForFunction(([x, at]) => window.rooms.get(x).chat.ttlAt === at, [s, set.ttlAt], WAIT);
    assert.deepEqual(await timer(ann, s), set, what);
    assert.deepEqual(await texts(ann, s), [], what + ': nothing to replay');
  }
  for (const [what, s] of cases) {
    await openChat(ann, s);
    await ann.page.locator('#msgInput').fill('Noted');
    await ann.page.locator('#msgInput').press('Enter');
    await hasText(bob, 'Noted', s);
    for (const p of [ann, bob]) {
      const m = await p.page.evaluate((x) => window.rooms.get(x).msgs.find((y) => y.text === 'Noted'), s);
      assert.equal(m.exp - m.ts, 3600000, `${what}: ${p.name}`);
    }
  }
  await ann.close();
  await bob.close();
});

test('a disappearing message keeps its expiry in a catch-up copy and goes on every device when due; a late one never shows', async () => {
  // a two-minute timer, as another device may set it
  const chats = [chatRecord(TRIP, { ttl: 120, ttlAt: 1 })];
  const ann = await person('Ann', 'annEXP01', { chats, clock: true });
  const bob = await person('Bob', 'bobEXP01', { chats, clock: true });
  await allOnline([ann, bob]);
  await openChat(ann);
  await ann.page.locator('#msgInput').fill('Gate code 4711');
  await ann.page.locator('#msgInput').press('Enter');
  const sent = await ann.page.evaluate((s) => window.rooms.get(s).msgs.find((m) => m.text === 'Gate code 4711'), TRIP);
  assert.equal(sent.exp, sent.ts + 120000);
  await hasText(bob, 'Gate code 4711');

  // Cyd opens the chat for the first time: the catch-up copy carries the time that is left
  const cyd = await person('Cyd', 'cydEXP01', { chats: [chatRecord(TRIP)], clock: true });
  await openChat(cyd);
  await hasText(cyd, 'Gate code 4711');
  const copy = await cyd.page.evaluate((s) => window.rooms.get(s).msgs.find((m) => m.text === 'Gate code 4711'), TRIP);
  assert.equal(copy.exp, sent.exp, 'the same expiry on every device');
  await cyd.page.locator('.msg-row', { hasText: 'Gate code 4711' }).waitFor();

  // the clock's sweep removes it everywhere once its time has come: view, list and history
  const people = [ann, bob, cyd];
  for (const p of people) await p.page.clock.fastForward(125000);
  for (const p of people) {
    await lacksText(p, 'Gate code 4711');
    await p.page.waitForFunction((s) => !(localStorage.getItem('vq.h.' + s) || '').includes('Gate code 4711'), TRIP, WAIT);
  }
  for (const p of [ann, cyd]) assert.equal(await p.page.locator('.msg-row', { hasText: 'Gate code 4711' }).count(), 0, p.name);

  // Bob is away while a message comes and goes: its late delivery is never shown to him
  await setOnline(bob, false);
  await ann.page.locator('#msgInput').fill('Only for two minutes');
  await ann.page.locator('#msgInput').press('Enter');
  await hasText(cyd, 'Only for two minutes');
  for (const p of people) await p.page.clock.fastForward(125000);
  await lacksText(ann, 'Only for two minutes');
  await ann.page.locator('#msgInput').fill('Still here');
  await ann.page.locator('#msgInput').press('Enter');
  await setOnline(bob, true);
  await hasText(bob, 'Still here');
  assert.ok(!(await texts(bob)).includes('Only for two minutes'));
  for (const p of people) await p.close();
});

// ---------------------------------------------------------------- scheduled messages

test('scheduling: the send button held or right-clicked opens the picker; 20 s ahead is refused, 40 s is sent by the clock after a reload', async () => {
  const gone = { id: 'goneEntry', secret: 'NoSuchChatSecret_000001', text: 'into a chat that was left', at: Date.now() - 60000 };
  const ann = await person('Ann', 'annSCH01', { clock: true, items: { 'vq.sched': [gone] } });
  const bob = await person('Bob', 'bobSCH01');
  await allOnline([ann, bob]);
  await openChat(ann);
  const page = ann.page;
  const field = page.locator('#msgInput');
  const send = page.locator('.cmp-send');
  const picker = () => dialog(ann).locator('input[type="datetime-local"]');
  const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('vq.sched')));
  const now = () => page.evaluate(() => Date.now());
  // the field's value for a local time; seconds only where a test needs them
  const local = (ms, seconds = false) => page.evaluate(([t, sec]) => {
    const d = new Date(t);
    const p = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}` + (sec ? ':' + p(d.getSeconds()) : '');
  }, [ms, seconds]);

  // the entry of a chat that is gone is dropped at the first run, without a word
  await page.clock.runFor(5000);
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('vq.sched')).length === 0, null, WAIT);
  assert.ok(!(await page.evaluate(() => window.__toasts.join('|'))).includes('scheduled'));

  // a hold of 600 ms opens the picker with the text and sends nothing
  const count = (await texts(ann)).length;
  await field.fill('Happy birthday, Bob! 🎉');
  const box = await send.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  const pressed = await now();
  await page.clock.runFor(700);
  await dialog(ann).waitFor();
  await page.mouse.up();
  assert.equal(await dialog(ann).locator('h2').textContent(), 'Schedule a message');
  assert.equal(await dialog(ann).locator('textarea').inputValue(), 'Happy birthday, Bob! 🎉');
  assert.equal(await dialog(ann).locator('.tm-hint').textContent(), 'It is sent from this device at that time, so keep it on and Velquin running.');
  const presets = [await local(pressed + 3600000), await local((await now()) + 3600000)];
  assert.ok(presets.includes(await picker().inputValue()), 'an hour from now, on the whole minute');
  assert.equal((await texts(ann)).length, count, 'the hold swallowed the click');
  await shot(page, 'sched-picker-desktop-light.png');

  // 20 s ahead is refused and nothing is kept; so is an empty text
  await picker().fill(await local((await now()) + 20000, true));
  await dialog(ann).getByRole('button', { name: 'Schedule' }).click();
  await toasted(ann, 'Choose a time in the future');
  assert.deepEqual(await stored(), []);
  await dialog(ann).locator('textarea').fill('   ');
  await dialog(ann).getByRole('button', { name: 'Schedule' }).click();
  await toasted(ann, 'Write the message first');
  await dialog(ann).getByRole('button', { name: 'Cancel' }).click();

  // a right-click opens it too; 40 s ahead is accepted and the composer is emptied
  await send.click({ button: 'right' });
  const due = (await now()) + 40000;
  await picker().fill(await local(due, true));
  await dialog(ann).getByRole('button', { name: 'Schedule' }).click();
  const at = Math.floor(due / 1000) * 1000;
  const when = await page.evaluate((t) => new Date(t).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' }), at);
  await toasted(ann, 'Scheduled for ' + when);
  assert.equal(await field.inputValue(), '');
  const [entry] = await stored();
  assert.deepEqual({ ...entry, id: typeof entry.id }, { id: 'string', secret: TRIP, text: 'Happy birthday, Bob! 🎉', at });
  assert.match(entry.id, /^[A-Za-z0-9_-]{8}$/);

  // a short tap still sends at once; moving off the button before 600 ms cancels the hold
  await field.fill('Sent right away');
  await send.click();
  await hasText(bob, 'Sent right away');
  await field.fill('Not held long enough');
  const b2 = await send.boundingBox();
  await page.mouse.move(b2.x + b2.width / 2, b2.y + b2.height / 2);
  // the clock stands still meanwhile: a slow step must not add its own time to the 300 ms
  await page.clock.pauseAt((await now()) + 1000);
  await page.mouse.down();
  await page.clock.runFor(300);
  await page.mouse.move(b2.x - 200, b2.y - 200);
  await page.clock.runFor(500);
  await page.mouse.up();
  assert.equal(await dialog(ann).count(), 0);
  assert.equal(await field.inputValue(), 'Not held long enough');
  await page.clock.resume();
  await field.fill('');

  // the list, soonest first, with "Delete"; a second entry through "New"
  await chatMenu(ann, 'Scheduled messages (1)');
  await dialog(ann).getByRole('button', { name: 'New' }).click();
  assert.equal(await dialog(ann).locator('textarea').inputValue(), '');
  const long = 'Later: ' + 'x'.repeat(300);
  await dialog(ann).locator('textarea').fill(long);
  await picker().fill(await local((await now()) + 3 * 3600000));
  await dialog(ann).getByRole('button', { name: 'Schedule' }).click();
  await chatMenu(ann, 'Scheduled messages (2)');
  const rows = dialog(ann).locator('.tm-entry');
  assert.equal(await rows.count(), 2);
  assert.equal(await rows.nth(0).locator('b').textContent(), when);
  assert.equal(await rows.nth(1).locator('.tm-entry-msg').textContent(), long.slice(0, 140) + '…');
  await shot(page, 'sched-list-desktop-light.png');
  await rows.nth(1).getByRole('button', { name: 'Delete scheduled message' }).click();
  assert.equal(await dialog(ann).locator('.tm-entry').count(), 1);
  await dialog(ann).locator('.card-actions').getByRole('button', { name: 'Close' }).click();

  // a reload before it is due keeps it; the clock sends it once its time has come, once
  await page.reload();
  await online(ann);
  assert.ok((await now()) < at, 'still ahead after the reload');
  assert.equal((await stored()).length, 1);
  assert.ok(!(await texts(bob)).includes('Happy birthday, Bob! 🎉'), 'not before its time');
  await page.clock.fastForward(at - (await now()) + 31000);
  await hasText(bob, 'Happy birthday, Bob! 🎉');
  assert.deepEqual(await stored(), []);
  await page.clock.fastForward(60000);
  await hasText(bob, 'Sent right away');
  assert.equal((await texts(bob)).filter((t) => t === 'Happy birthday, Bob! 🎉').length, 1, 'sent once');
  await openChat(ann);
  await chatMenu(ann, 'Scheduled messages');
  assert.equal(await dialog(ann).locator('.note').textContent(), 'No scheduled messages in this chat.');
  await ann.close();
  await bob.close();
});

// Tabs of one profile share the scheduled list. Both tick at the same moment, each at a time
// past every entry: each entry goes out from one of them, once. Without a lock service a
// single tab still sends what is due.
const NO_LOCKS = () => Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined, configurable: true });
for (const [what, tabs, init] of [['two tabs ticking at once', 2, []], ['one tab without a lock service', 1, [[NO_LOCKS]]]]) {
  test(`scheduled messages due in ${what} go out exactly once`, async () => {
    const at = Date.now() + 3600000;
    const entries = ['one', 'two', 'three'].map((n, i) => ({ id: 'dueEntry' + i, secret: TRIP, text: 'Scheduled ' + n, at: at + i }));
    const ann = await person('Ann', 'annTABS' + tabs, { items: { 'vq.sched': entries }, once: 'context', init });
    const bob = await person('Bob', 'bobTABS' + tabs);
    const pages = [ann.page];
    while (pages.length < tabs) pages.push(await ann.open());
    await allOnline([ann, bob]);
    assert.equal(await ann.page.evaluate(() => !!navigator.locks), !init.length);

    // every tab waits for the same instant of the shared wall clock, then ticks
    const start = Date.now() + 500;
    const sent = await Promise.all(pages.map((page) => page.evaluate(([go, t]) => {
      while (Date.now() < go);
      return window.vqTimed.schedTick(t);
    }, [start, at + 10])));
    assert.equal(sent.reduce((a, b) => a + b, 0), entries.length, 'sent by the tabs: ' + sent);
    for (const e of entries) await hasText(bob, e.text);
    const got = await texts(bob);
    for (const e of entries) assert.equal(got.filter((t) => t === e.text).length, 1, e.text);
    for (const page of pages) assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('vq.sched'))), []);
    await ann.close();
    await bob.close();
  });
}

// ---------------------------------------------------------------- broadcast

test('broadcast: one message into each ticked chat, checked before sending, and the ticks are remembered', async () => {
  const ann = await person('Ann', 'annBRC01', { chats: [chatRecord(TRIP), chatRecord(WORK), chatRecord(SHOP)] });
  const bob = await person('Bob', 'bobBRC01', { chats: [chatRecord(TRIP), chatRecord(WORK)] });
  await allOnline([ann, bob], TRIP);
  await allOnline([ann, bob], WORK);
  const open = () => ann.page.evaluate(() => window.vqHooks.broadcastModal());

  await open();
  const card = dialog(ann);
  assert.equal(await card.locator('h2').textContent(), 'Broadcast message');
  assert.equal(await card.locator('.note').first().textContent(), 'The message is sent separately into each chat you tick. Good for shops, teachers and teams.');
  assert.deepEqual(await card.locator('.tm-chat-name').allTextContents(), ['Trip', 'Work', 'Shop']);
  assert.equal(await card.locator('.tm-box:checked').count(), 0);
  await card.getByRole('button', { name: 'Send' }).click();
  await toasted(ann, 'Write the message first');
  await card.getByPlaceholder('Your message').fill('  Shop opens at 9 tomorrow  ');
  await card.getByRole('button', { name: 'Send' }).click();
  await toasted(ann, 'Tick at least one chat');
  await card.getByRole('checkbox', { name: 'Trip' }).check();
  await card.getByRole('checkbox', { name: 'Shop' }).check();
  await shot(ann.page, 'bcast-desktop-light.png');
  await card.getByRole('button', { name: 'Send' }).click();
  await toasted(ann, 'Sent to 2 chats');

  await hasText(bob, 'Shop opens at 9 tomorrow', TRIP);
  for (const s of [TRIP, SHOP]) assert.equal((await texts(ann, s)).filter((t) => t === 'Shop opens at 9 tomorrow').length, 1, CHAT_NAMES[s]);
  assert.ok(!(await texts(ann, WORK)).includes('Shop opens at 9 tomorrow'));
  assert.deepEqual(await ann.page.evaluate(() => JSON.parse(localStorage.getItem('vq.bcast'))), [TRIP, SHOP]);

  // next time the same chats start ticked; one chat is enough for "chat"
  await open();
  assert.deepEqual(await dialog(ann).locator('.tm-chat:has(.tm-box:checked) .tm-chat-name').allTextContents(), ['Trip', 'Shop']);
  await dialog(ann).getByRole('checkbox', { name: 'Trip' }).uncheck();
  await dialog(ann).getByPlaceholder('Your message').fill('Only the shop');
  await dialog(ann).getByRole('button', { name: 'Send' }).click();
  await toasted(ann, 'Sent to 1 chat');
  assert.deepEqual(await ann.page.evaluate(() => JSON.parse(localStorage.getItem('vq.bcast'))), [SHOP]);
  await ann.close();
  await bob.close();
});

// ---------------------------------------------------------------- team board

test('the team board: everyone with their newest check-in or check-out and their live place, also from the location bar', async () => {
  const places = [{ id: 'harbour1', name: 'Harbour', lat: HARBOUR[0], lng: HARBOUR[1], r: 150 }];
  const trip = chatRecord(TRIP, { places, placesV: 1 });
  // Cyd wrote once and never checked in
  const cyd = { mid: 'cydMessage01', from: 'cydTEAM1', name: 'Cyd', color: COLORS.Cyd, ts: Date.now() - 3600000, text: 'Hi all', reply: null, att: null };
  const ann = await person('Ann', 'annTEAM1', { chats: [trip], items: { ['vq.h.' + TRIP]: [cyd] } });
  const bob = await person('Bob', 'bobTEAM1', { chats: [trip], at: HARBOUR });
  await allOnline([ann, bob]);
  await openChat(ann);

  // Bob checks in, later checks out: the check-out is what shows
  await bob.page.evaluate((s) => window.vqLoc.locSendOnce(window.rooms.get(s), 'checkin'), TRIP);
  await bob.page.evaluate((s) => window.vqLoc.locSendOnce(window.rooms.get(s), 'checkout'), TRIP);
  await ann.page.waitForFunction((s) => window.rooms.get(s).msgs.filter((m) => m.card && m.card.type === 'loc').length === 2, TRIP, WAIT);
  // Ann checks in through the board's own button
  await chatMenu(ann, 'Team board');
  await dialog(ann).getByRole('button', { name: 'Check in' }).click();
  await ann.page.waitForFunction((s) => window.rooms.get(s).msgs.some((m) => m.mine && m.card?.label === 'Checked in · Harbour'), TRIP, WAIT);
  // Bob shares his live position from the station
  await bob.context.setGeolocation({ latitude: STATION[0], longitude: STATION[1], accuracy: 12 });
  await bob.page.evaluate(() => window.vqLoc.locNow({ maxAge: 0 }));
  await bob.page.evaluate((s) => window.vqLoc.locStart(window.rooms.get(s), 0), TRIP);
  await ann.page.waitForFunction(([s, id]) => Math.abs(window.vqLoc.LOCS[s]?.[id]?.lat - 52.5125) < 1e-4, [TRIP, bob.id], WAIT);

  // opened from the live-location bar's menu
  await ann.page.locator('#locBar .tm-bar-more').click();
  assert.deepEqual(await ann.page.locator('#menu .mi').allTextContents(), ['Check in', 'Check out', 'Team board', 'Fake call…', 'Safety settings']);
  await ann.page.getByRole('menuitem', { name: 'Team board' }).click();
  const card = dialog(ann);
  assert.equal(await card.locator('h2').textContent(), 'Team board · Trip');
  const rows = await card.locator('.tm-person').evaluateAll((els) =>
    els.map((el) => ({
      name: el.querySelector('.tm-person-name').textContent,
      check: el.querySelector('.tm-check').textContent,
      place: el.querySelector('.tm-place')?.textContent ?? null,
      online: el.querySelector('.avatar').classList.contains('online'),
    })));
  const time = (label) => ann.page.evaluate(([s, l]) => {
    const m = window.rooms.get(s).msgs.findLast((x) => x.card?.label === l);
    return window.vq.fmtTime(m.ts);
  }, [TRIP, label]);
  const bat = await ann.page.evaluate(([s, id]) => window.vqLoc.LOCS[s][id].bat, [TRIP, bob.id]);
  assert.deepEqual(rows, [
    { name: 'Ann (you)', check: '🟢 Checked in · Harbour · ' + (await time('Checked in · Harbour')), place: null, online: false },
    { name: 'Bob', check: '⚪ Checked out · Harbour · ' + (await time('Checked out · Harbour')), place: '📍 Live location · just now' + (bat == null ? '' : ' · 🔋' + bat + '%'), online: true },
    { name: 'Cyd', check: 'No check-in yet', place: null, online: false },
  ]);
  assert.equal(await card.locator('.tm-hint').textContent(), 'Check-ins come from the chat. Live places show for people who share their location.');
  await shot(ann.page, 'team-desktop-light.png');

  // once the chat has a place around the station, his place line names it
  await dialog(ann).locator('.card-actions').getByRole('button', { name: 'Check in' }).waitFor();
  await ann.page.evaluate(() => window.vq.closeModal());
  await ann.page.evaluate(([s, lat, lng]) => window.rooms.get(s).chat.places.push({ id: 'station1', name: 'Central Station', lat, lng, r: 150 }), [TRIP, ...STATION]);
  await chatMenu(ann, 'Team board');
  assert.match(await dialog(ann).locator('.tm-person').nth(1).locator('.tm-place').textContent(), /^📍 Central Station · just now/);
  await ann.close();
  await bob.close();
});

// ---------------------------------------------------------------- screenshots

test('screenshots: timer, schedule picker and list, broadcast and team board on phone and desktop, light and dark', async () => {
  const places = [{ id: 'harbour1', name: 'Harbour', lat: HARBOUR[0], lng: HARBOUR[1], r: 150 }];
  const now = Date.now();
  const msg = (mid, from, name, text, card, ago) => ({ mid, from, name, color: COLORS[name], ts: now - ago, text, reply: null, att: null, card });
  const loc = (label) => ({ type: 'loc', lat: HARBOUR[0], lng: HARBOUR[1], acc: 12, label });
  const history = [
    msg('shotMsg00001', 'bobSHOT1', 'Bob', 'Morning! Heading to the harbour.', null, 3 * 3600000),
    msg('shotMsg00002', 'bobSHOT1', 'Bob', '✅ Checked in: Harbour', loc('Checked in · Harbour'), 2 * 3600000),
    msg('shotMsg00003', 'cydSHOT1', 'Cyd', '🏁 Checked out: Harbour', loc('Checked out · Harbour'), 26 * 3600000),
    msg('shotMsg00004', 'annSHOT1', 'Ann', '✅ Checked in: Harbour', loc('Checked in · Harbour'), 40 * 60000),
  ];
  const sched = [
    { id: 'shotSched1', secret: TRIP, text: 'Happy birthday, Bob! 🎉 Cake at the harbour at 4.', at: now + 86400000 },
    { id: 'shotSched2', secret: TRIP, text: 'Reminder: the boat leaves at 7:30 sharp, bring your tickets and a warm jacket.', at: now + 3 * 86400000 },
  ];
  const locs = { [TRIP]: { bobSHOT1: { lat: HARBOUR[0], lng: HARBOUR[1], acc: 12, ts: now - 5 * 60000, until: 0, bat: 82, name: 'Bob', color: COLORS.Bob, since: now - 3600000 } } };
  const ann = await person('Ann', 'annSHOT1', {
    chats: [chatRecord(TRIP, { places, placesV: 1, ttl: 86400, ttlAt: 1 }), chatRecord(WORK), chatRecord(SHOP)],
    items: { ['vq.h.' + TRIP]: history, 'vq.sched': sched, 'vq.bcast': [TRIP, SHOP], 'vq.locs': locs },
  });
  const page = ann.page;
  for (const [size, viewport] of [['desktop', { width: 1280, height: 800 }], ['phone', { width: 390, height: 844 }]]) {
    await page.setViewportSize(viewport);
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      const tag = `${size}-${scheme}`;
      await openChat(ann);
      await page.evaluate((s) => window.vqHooks.ttlModal(window.rooms.get(s)), TRIP);
      await shot(page, `ttl-${tag}.png`);
      await page.evaluate((s) => window.vqHooks.schedModal(window.rooms.get(s), 'Happy birthday, Bob! 🎉'), TRIP);
      await shot(page, `sched-picker-${tag}.png`);
      await page.evaluate((s) => window.vqHooks.schedListModal(window.rooms.get(s)), TRIP);
      await shot(page, `sched-list-${tag}.png`);
      await page.evaluate(() => window.vqHooks.broadcastModal());
      await dialog(ann).getByPlaceholder('Your message').fill('The shop opens at 9 tomorrow.');
      await shot(page, `bcast-${tag}.png`);
      await page.evaluate((s) => window.vqHooks.teamModal(window.rooms.get(s)), TRIP);
      await shot(page, `team-${tag}.png`);
      await page.evaluate(() => window.vq.closeModal());
      await page.locator('#locBar .tm-bar-more').click();
      await shot(page, `locbar-menu-${tag}.png`);
      await page.keyboard.press('Escape');
    }
  }
  await ann.close();
});

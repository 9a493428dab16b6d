// Messages stand in time order in the open chat, in real headless Chromium through a real
// Aedes broker on loopback. Bob's chat holds a history over several days; Ann sends messages
// dated earlier than the newest (as a catch-up would bring them), and each row goes in at its
// place: the timeline then reads exactly as a full redraw would draw it (day separators, runs
// of bubbles), the part of it Bob was looking at does not move, and the chat list keeps
// showing the newest message. A screenshot of the chat goes to /tmp/shots.
process.env.TZ = 'Europe/Berlin';

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fixtures, profile } from './fixtures.mjs';

const SECRET = 'TimeOrderTestSecret0001';
const QUIET = 'TimeOrderQuietSecret001';
const ANN = { id: 'annAAAA1', name: 'Ann', color: '#e17076' };
const BOB = { id: 'bobBBBB1', name: 'Bob', color: '#5fb84a' };
const WAIT = { timeout: 15000 };

const fx = fixtures({ brokers: 1 });
let ann, bob;


// Local times some days back: day(3, 9, 30) is 09:30 three days ago.
const day = (back, hh, mm = 0) => {
  const d = new Date();
  d.setHours(0, 0, 0, 0);
  d.setDate(d.getDate() - back);
  d.setHours(hh, mm);
  return d.getTime();
};

const stored = (mid, who, ts, text) => ({
  mid, from: who.id, name: who.name, color: who.color, ts, text,
  reply: null, edited: false, reacts: {}, seenBy: [], card: null, fwd: false, votes: null, star: false, att: null,
});

// Three days with a gap between the first two, long enough to scroll.
const HISTORY = [
  stored('h5a', ANN, day(5, 9, 0), 'five days ago'),
  stored('h5b', BOB, day(5, 9, 3), 'still five days ago'),
  stored('h3a', ANN, day(3, 9, 0), 'three days ago'),
  stored('h3b', ANN, day(3, 9, 2), 'same run'),
  stored('h3c', BOB, day(3, 18, 0), 'evening three days ago'),
  stored('h2a', ANN, day(2, 10, 0), 'two days ago'),
  ...Array.from({ length: 36 }, (_, i) => stored('h2f' + i, i % 3 ? ANN : BOB, day(2, 11, i * 6), 'filler ' + i + ' of a long afternoon')),
];

before(async () => {
  await fx.ready;
  ann = await person(ANN);
  bob = await person(BOB, HISTORY);
  await bob.page.waitForFunction(([s, id]) => window.rooms.get(s).members.get(id)?.online, [SECRET, ANN.id], WAIT);
});

after(() => {
  for (const p of [ann, bob]) if (p) assert.deepEqual(p.errors, [], p.name + ' had page errors');
});

/** A person with the chats saved (both online) and "Order" opened from the chat list. */
async function person(who, history = null) {
  const p = await fx.person({
    me: profile(who.id, who.name, who.color),
    chats: [{ secret: SECRET, name: 'Order', created: 1 }, { secret: QUIET, name: 'Quiet', created: 2 }],
    items: history ? { ['vq.h.' + SECRET]: history } : {},
    context: { timezoneId: 'Europe/Berlin', locale: 'en-GB' },
  });
  await p.page.locator('.chat-row', { hasText: 'Order' }).click();
  await p.page.locator('#timeline').waitFor(WAIT);
  return p;
}

// ---------------------------------------------------------------- in the page

/** The timeline as a person reads it: separators by label, rows by id with their run start. */
const layout = () =>
  [...document.querySelector('#timeline').children].map((el) =>
    el.classList.contains('day-sep') ? 'day ' + el.textContent : el.dataset.mid + (el.classList.contains('run-start') ? ' (run)' : ''));

/** Where the view stands: the gap to the bottom, and the first row showing with its offset. */
const view = () => {
  const tl = document.querySelector('#timeline');
  const top = tl.getBoundingClientRect().top;
  const row = [...tl.querySelectorAll('.msg-row')].find((r) => r.getBoundingClientRect().bottom > top);
  return { gap: tl.scrollHeight - tl.scrollTop - tl.clientHeight, mid: row.dataset.mid, offset: row.getBoundingClientRect().top - top };
};

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function scrollTo(page, where) {
  await page.locator('#timeline').evaluate((tl, where) => {
    const end = tl.scrollHeight - tl.clientHeight;
    tl.scrollTop = where === 'bottom' ? end : where === 'top' ? 0 : Math.round(end / 2);
  }, where);
  await frames(page); // the scroll event has been seen
}

let sent = 0;

/** Ann sends a message dated `ts` through the broker, as a catch-up brings older ones. */
async function sendDated(ts, text) {
  const mid = 'old' + ++sent + 'x'.repeat(8);
  await ann.page.evaluate(([s, me, mid, ts, text]) => {
    window.rooms.get(s).send({ t: 'msg', mid, from: me.id, name: me.name, color: me.color, ts, text, reply: null, att: null });
  }, [SECRET, ANN, mid, ts, text]);
  await bob.page.locator(`.msg-row[data-mid="${mid}"]`).waitFor(WAIT);
  await frames(bob.page);
  return mid;
}

// ---------------------------------------------------------------- tests

test('older messages go in at their place, the view stays, the list keeps the newest', async () => {
  const tl = bob.page.locator('#timeline');
  // the newest message, sent live
  await ann.page.evaluate((s) => window.rooms.get(s).sendMsg({ text: 'the newest one' }), SECRET);
  const newest = bob.page.locator('.msg-row', { hasText: 'the newest one' });
  await newest.waitFor(WAIT);
  const listRow = bob.page.locator('.chat-row', { hasText: 'Order' });
  const listShows = async () => [await listRow.locator('.chat-row-preview').textContent(), await listRow.locator('.chat-row-time').textContent()];
  const newestTime = await newest.locator('time').textContent();
  assert.deepEqual(await listShows(), ['Ann: the newest one', newestTime]);

  const cases = [
    // where Bob's view is, when the older message is dated, and what changes around it
    { name: 'Ann just before her own first message of a day: behind the day separator, that message joins her run', at: 'bottom', ts: day(2, 9, 58), joins: 'h2a' },
    { name: 'a day of its own between two days: a new separator, above the view', at: 'middle', ts: day(4, 12, 0) },
    { name: 'first of all, while the view is at the very top', at: 'top', ts: day(6, 8, 0) },
    { name: 'after Bob at the end of a day: a new run, before the next day', at: 'middle', ts: day(3, 20, 0) },
    { name: 'between two of Ann’s messages of one run, within the view', at: 'top', ts: day(5, 9, 1) },
  ];
  for (const c of cases) {
    await scrollTo(bob.page, c.at);
    const was = await bob.page.evaluate(view);
    if (c.joins) assert.match((await bob.page.evaluate(layout)).find((r) => r.startsWith(c.joins)), /\(run\)$/);
    const mid = await sendDated(c.ts, c.name);
    const now = await bob.page.evaluate(view);
    const drawn = await bob.page.evaluate(layout);

    // the row stands where a full redraw puts it, separators and runs included
    const order = await bob.page.evaluate((s) => window.rooms.get(s).msgs.map((m) => m.mid), SECRET);
    assert.deepEqual(drawn.filter((r) => !r.startsWith('day ')).map((r) => r.split(' ')[0]), order, c.name);
    assert.ok(order.indexOf(mid) < order.length - 1, 'an older message is not the newest');
    await bob.page.evaluate(() => window.vqHooks.renderMsgs());
    assert.deepEqual(drawn, await bob.page.evaluate(layout), c.name + ': as a full redraw draws it');
    if (c.joins) assert.equal(drawn.find((r) => r.startsWith(c.joins)), c.joins, 'the next message continues the run');

    // the view did not move: still at the bottom, or the same row at the same height
    if (c.at === 'bottom') assert.ok(now.gap < 2, c.name + ': stays at the bottom');
    else {
      assert.equal(now.mid, was.mid, c.name + ': the same row shows first');
      assert.ok(Math.abs(now.offset - was.offset) <= 1, `${c.name}: the view moved ${now.offset - was.offset} px`);
    }

    // the chat list still shows the newest message and its time
    assert.deepEqual(await listShows(), ['Ann: the newest one', newestTime], c.name);
  }

  // the separators name the days in order, one each
  const days = await tl.locator('.day-sep').allTextContents();
  assert.equal(days.length, 6);
  assert.equal(days.at(-1), 'Today');

  // a new message while Bob reads older ones does not move his view either
  await scrollTo(bob.page, 'middle');
  const reading = await bob.page.evaluate(view);
  await ann.page.evaluate((s) => window.rooms.get(s).sendMsg({ text: 'newer still' }), SECRET);
  await bob.page.locator('.msg-row', { hasText: 'newer still' }).waitFor(WAIT);
  await frames(bob.page);
  const after = await bob.page.evaluate(view);
  assert.equal(after.mid, reading.mid);
  assert.ok(Math.abs(after.offset - reading.offset) <= 1);
  await listRow.locator('.chat-row-preview', { hasText: 'Ann: newer still' }).waitFor(WAIT);

  mkdirSync('/tmp/shots', { recursive: true });
  await scrollTo(bob.page, 'top');
  await bob.page.screenshot({ path: '/tmp/shots/timeline-order-top.png' });
  await scrollTo(bob.page, 'bottom');
  await bob.page.screenshot({ path: '/tmp/shots/timeline-order.png' });
});

test('the chat list moves only the row that changed; the focused row keeps the focus', async () => {
  const list = bob.page.locator('#chatList');
  const names = () => list.locator('.chat-row-name').allTextContents();
  const row = (name) => list.locator('.chat-row', { hasText: name });
  assert.deepEqual(await names(), ['Order', 'Quiet']);
  const order = await row('Order').elementHandle();
  const quiet = await row('Quiet').elementHandle();
  await row('Quiet').focus();
  const focused = () => bob.page.evaluate(() => document.activeElement.querySelector('.chat-row-name')?.textContent ?? null);
  const same = () => bob.page.evaluate(([a, b]) => [...document.querySelectorAll('#chatList .chat-row')].map((r) => r === a || r === b), [order, quiet]);

  // a message in the chat with the focused row brings it to the top, focus and all
  await ann.page.evaluate((s) => window.rooms.get(s).sendMsg({ text: 'over here now' }), QUIET);
  await row('Quiet').locator('.chat-row-preview', { hasText: 'Ann: over here now' }).waitFor(WAIT);
  assert.deepEqual(await names(), ['Quiet', 'Order']);
  assert.equal(await row('Quiet').locator('.badge').textContent(), '1');
  assert.equal(await focused(), 'Quiet');
  // a message in the open chat moves that row back up; the focus stays where it was
  await ann.page.evaluate((s) => window.rooms.get(s).sendMsg({ text: 'and back here' }), SECRET);
  await row('Order').locator('.chat-row-preview', { hasText: 'Ann: and back here' }).waitFor(WAIT);
  assert.deepEqual(await names(), ['Order', 'Quiet']);
  assert.equal(await row('Order').locator('.badge').count(), 0, 'the open chat counts nothing unread');
  assert.equal(await focused(), 'Quiet');
  // the rows are the ones drawn at first, moved rather than drawn again
  assert.deepEqual(await same(), [true, true]);
});

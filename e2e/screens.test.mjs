// The screens a new user meets first: the welcome pane for a first visit and for a returning
// user, the verb that fits the device ("Click" or "Tap"), what an empty chat says, and the one
// beep for a burst of messages. Real pieces: the built page in headless Chromium, one Aedes
// broker, and another member as the page's own room engine in node.
import '../page/test/helpers/page-in-node.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Room } from '../page/src/relay/room.js';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { device, realClock, waitFor } from '../page/test/helpers/devices.mjs';
import { fixtures } from './fixtures.mjs';

const ME = { id: 'bobBBBB1', name: 'Bob', color: '#3b8fd9', photo: null, ph: '' };
const TRIP = b64u(rnd(16));
const HOME = b64u(rnd(16));
const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true };

const fx = fixtures({ brokers: 1 });

// every notification tone starts an oscillator: count them
function countTones() {
  const make = AudioContext.prototype.createOscillator;
  window.__tones = 0;
  AudioContext.prototype.createOscillator = function () {
    window.__tones++;
    return make.call(this);
  };
}

/** A page for Bob with the given saved chats; `phone` emulates a touch phone. */
async function open({ chats = [], phone = false } = {}) {
  const p = await fx.person({
    me: ME,
    settled: false,
    items: { 'vq.chats': chats, 'vq.nameAsked': '1', 'vq.perm': '1' },
    context: phone ? PHONE : {},
    init: [[countTones]],
  });
  await p.page.waitForFunction(() => window.vqHooks && document.querySelector('#chatList').children.length > 0);
  return p;
}

const paneState = (page) =>
  page.evaluate(() => {
    const shown = (sel) => {
      const el = document.querySelector(sel);
      return !!el && getComputedStyle(el).display !== 'none' && !el.closest('[hidden]');
    };
    return {
      steps: shown('#empty .steps'),
      lead: shown('#empty .lead'),
      pick: shown('#empty .pick'),
      verb: document.querySelector('#empty [data-tap]').textContent,
      list: document.querySelector('#chatList').textContent.trim(),
    };
  });

test('a first visit sees the steps, a returning user the quiet pane; desktops say Click, phones Tap', async () => {
  const cases = [
    { chats: [], phone: false, want: { steps: true, lead: true, pick: false, verb: 'Click' }, list: /^No chats yet\. Click \+ to start one/ },
    { chats: [], phone: true, want: { steps: true, lead: true, pick: false, verb: 'Tap' }, list: /^No chats yet\. Tap \+ to start one/ },
    { chats: [{ secret: TRIP, name: 'Trip', created: 1 }], phone: false, want: { steps: false, lead: false, pick: true, verb: 'Click' }, list: /Trip/ },
  ];
  for (const c of cases) {
    const p = await open(c);
    const { page } = p;
    const got = await paneState(page);
    assert.deepEqual({ steps: got.steps, lead: got.lead, pick: got.pick, verb: got.verb }, c.want, JSON.stringify(c));
    assert.match(got.list, c.list);
    await p.close();
  }
});

test('a returning user who leaves the last chat gets the first-visit steps back', async () => {
  const p = await open({ chats: [{ secret: TRIP, name: 'Trip', created: 1 }] });
  const { page } = p;
  assert.equal((await paneState(page)).pick, true);
  await page.evaluate((s) => window.vqHooks.leaveChat(window.rooms.get(s)), TRIP);
  await page.locator('#modal:not([hidden]) .card-actions button', { hasText: 'Leave' }).click();
  await page.waitForFunction(() => !document.querySelector('#empty').classList.contains('returning'));
  assert.equal((await paneState(page)).steps, true);
  await p.close();
});

test('a burst of messages sounds one beep; a message after a pause sounds again', async () => {
  const p = await open({
    chats: [{ secret: TRIP, name: 'Trip', created: 1 }, { secret: HOME, name: 'Home', created: 2 }],
  });
  const { page } = p;
  await page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', TRIP, { timeout: 15000 });
  // an empty chat says what to do next, and its button shows the QR code
  await page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), TRIP);
  const hint = page.locator('#chat .tl-empty');
  assert.equal(await hint.locator('p').textContent(), 'Share the QR code or link to invite someone');
  await hint.getByRole('button', { name: 'Show QR code' }).click();
  await page.locator('#modal:not([hidden])').waitFor();
  await page.keyboard.press('Escape');

  const ann = device('Ann', { clock: realClock, brokers: fx.urls });
  const room = new Room({ secret: TRIP, name: 'Trip', created: 0 }, ann.env);
  try {
    await waitFor(() => room.status === 'online', 'Ann online', 15000);
    await page.waitForFunction(([s, id]) => window.rooms.get(s).members.get(id)?.online, [TRIP, ann.me.id], { timeout: 15000 });
    // the first message takes the hint away
    room.sendMsg({ text: 'hello' });
    await page.locator('#chat .msg-row').first().waitFor();
    assert.equal(await hint.count(), 0);
    await page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), HOME);
    assert.equal(await hint.count(), 1, 'the other empty chat has its hint');

    const before = await page.evaluate(() => window.__tones);
    for (let i = 1; i <= 12; i++) room.sendMsg({ text: 'catch-up ' + i });
    await page.waitForFunction((s) => window.rooms.get(s).unread === 12, TRIP, { timeout: 15000 });
    assert.equal((await page.evaluate(() => window.__tones)) - before, 1, 'twelve messages at once, one beep');

    await new Promise((r) => setTimeout(r, 2200));
    room.sendMsg({ text: 'and one more' });
    await page.waitForFunction((s) => window.rooms.get(s).unread === 13, TRIP, { timeout: 15000 });
    assert.equal((await page.evaluate(() => window.__tones)) - before, 2, 'a message after a pause beeps again');
  } finally {
    room.stop();
  }
  await p.close();
});

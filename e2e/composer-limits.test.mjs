// What the composer can say at most, in real headless Chromium through a real Aedes broker on
// loopback: the text field holds 4000 characters with a counter near the limit, and a voice
// recording stops by itself and is sent before its file outgrows what can be sent, whether
// the bit rate's time or the recorded bytes reach the limit first. Chromium's fake
// microphone records; the page's clock is a test double so minutes pass at once.
// Screenshots of the composer near the limit are saved under /tmp/shots.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { MAX_FILE } from '../page/src/core/constants.js';
import { shooter } from './helpers/shots.mjs';
import { fixtures, untilIn, profile } from './fixtures.mjs';

const SECRET = 'ComposerLimitsChatSecret1';
const SHOTS = '/tmp/shots';
const WAIT = { timeout: 15000 };

const fx = fixtures({ brokers: 1, media: true });
let ann, bob;


before(async () => {
  await fx.ready;
  ann = await person('Ann', 'annAAAA1', '#e17076');
  bob = await person('Bob', 'bobBBBB1', '#5fb84a');
  await bob.page.waitForFunction((s) => window.rooms.get(s).members.get('annAAAA1')?.online, SECRET, WAIT);
});

after(() => {
  for (const p of [ann, bob]) if (p) assert.deepEqual(p.errors, [], p.name + ' had page errors');
});

// ---------------------------------------------------------------- people

/** A person in a browser context of their own with the shared chat open; `voiceMax` sets a smaller voice limit. */
async function person(name, id, color, { voiceMax = 0, context = {} } = {}) {
  const p = await fx.person({
    me: profile(id, name, color),
    chats: [{ secret: SECRET, name: 'Long talks', created: 1 }],
    context: { locale: 'en-GB', permissions: ['clipboard-read', 'clipboard-write'], ...context },
    globals: voiceMax ? { VQ_VOICE_MAX_BYTES: voiceMax } : {},
  });
  await p.page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), SECRET);
  return p;
}

const until = (page, fn, arg) => untilIn(page, fn, arg, WAIT.timeout);

const shot = shooter(SHOTS);

const lastText = (page) => page.evaluate((s) => window.rooms.get(s).msgs.at(-1)?.text, SECRET);

// ---------------------------------------------------------------- text

test('the field holds 4000 characters, typed, pasted or picked, with a counter from 3800', async () => {
  const { page } = ann;
  const field = page.locator('#msgInput');
  const count = page.locator('.cmp-count');
  const state = () => page.evaluate(() => {
    const c = document.querySelector('.cmp-count');
    return { len: document.querySelector('#msgInput').value.length, count: c.hidden ? null : c.textContent, full: c.classList.contains('full') };
  });

  // below 3800 no counter; from there the count, which warns once the field is full
  await field.fill('a'.repeat(3799));
  assert.deepEqual(await state(), { len: 3799, count: null, full: false });
  await field.press('End');
  await page.keyboard.type('b');
  assert.deepEqual(await state(), { len: 3800, count: '3800 / 4000', full: false });
  await field.fill('a'.repeat(3850));
  assert.deepEqual(await state(), { len: 3850, count: '3850 / 4000', full: false });
  assert.equal(await field.getAttribute('aria-describedby'), 'msgCount');
  await shot(page, 'composer-near-limit.png');

  // typing stops at the limit
  await field.fill('a'.repeat(3998));
  await field.press('End');
  await page.keyboard.type('xyz');
  assert.deepEqual(await state(), { len: 4000, count: '4000 / 4000', full: true });
  assert.equal((await field.inputValue()).slice(-3), 'axy');
  await shot(page, 'composer-full.png');

  // a paste is cut to what fits, never between the halves of an emoji
  await page.evaluate(() => navigator.clipboard.writeText('pasted ' + '😀'.repeat(10)));
  await field.fill('a'.repeat(3990));
  await field.press('End');
  await page.keyboard.press('Control+V');
  assert.equal(await field.inputValue(), 'a'.repeat(3990) + 'pasted 😀');

  // the emoji panel adds nothing that does not fit
  await field.fill('a'.repeat(3999));
  await field.press('End');
  await page.getByRole('button', { name: 'Emoji' }).click();
  await page.getByRole('button', { name: '😀' }).click();
  assert.equal((await state()).len, 3999);
  await field.fill('a'.repeat(3998));
  await field.press('End');
  await page.getByRole('button', { name: '😀' }).click();
  assert.deepEqual(await state(), { len: 4000, count: '4000 / 4000', full: true });
  await page.getByRole('button', { name: 'Emoji' }).click();

  // the full text arrives whole; the counter goes with the sent text
  const long = 'Start ' + 'x'.repeat(3988) + ' end.';
  assert.equal(long.length, 3999);
  await page.evaluate(() => navigator.clipboard.writeText('Start ' + 'x'.repeat(3988) + ' end. and these words are past the limit'));
  await field.fill('');
  await field.focus();
  await page.keyboard.press('Control+V');
  assert.equal(await field.inputValue(), long + ' ');
  await field.press('Enter');
  await bob.page.waitForFunction(([s, t]) => window.rooms.get(s).msgs.at(-1)?.text === t, [SECRET, long], WAIT);
  assert.equal(await lastText(page), long);
  assert.deepEqual(await state(), { len: 0, count: null, full: false });
  assert.equal(await count.isHidden(), true);
});

test('the counter on a phone, light and dark', async () => {
  const pia = await person('Pia', 'piaPPPP1', '#a695e7', {
    context: { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true },
  });
  const field = pia.page.locator('#msgInput');
  await field.fill('Quite a long story. '.repeat(194));
  assert.equal(await pia.page.locator('.cmp-count').textContent(), '3880 / 4000');
  await shot(pia.page, 'composer-near-limit-phone.png');
  await pia.page.emulateMedia({ colorScheme: 'dark' });
  await field.press('End');
  await pia.page.keyboard.type('x'.repeat(200));
  assert.equal(await pia.page.locator('.cmp-count').textContent(), '4000 / 4000');
  await shot(pia.page, 'composer-full-phone-dark.png');
  await pia.close();
});

// ---------------------------------------------------------------- voice

// Each recording runs on a held page clock. `first` moves it just short of the stop; `last`
// moves it on, and then the recorded bytes, coming in real time, may still have to reach the
// limit. A voice message may run 300 s (past the 225 s that the inline size would allow at
// 32 kbit/s: longer ones go device to device); a 24000-byte limit is reached by the fake
// microphone's bytes in a few seconds, long before its 5 s of time pass on the held clock.
const RECORDINGS = [
  { why: 'the longest time, 300 s, passes', limit: MAX_FILE, voiceMax: 0, first: 299000, clock: '4:59', last: 1000, dur: 300 },
  { why: 'the recorded bytes reach the limit', limit: 24000, voiceMax: 24000, first: 2000, clock: '0:02', last: 0, dur: 2 },
];

for (const c of RECORDINGS) {
  test('a recording stops by itself and is sent when ' + c.why, async () => {
    const dan = await person('Dan', 'danDDDD1', '#3fb5b8', { voiceMax: c.voiceMax });
    const { page } = dan;
    // catching up may bring Dan's earlier recordings: only a new one counts
    const known = await page.evaluate((s) => window.rooms.get(s).msgs.map((m) => m.mid), SECRET);
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.getByRole('button', { name: 'Record voice message' }).click();
    await until(page, () => document.querySelector('.rec-bar:not([hidden])'));
    await page.clock.runFor(c.first);
    assert.equal(await page.locator('.rec-clock').textContent(), c.clock);
    assert.equal(await page.locator('.rec-bar').isVisible(), true, 'still recording');
    await page.clock.runFor(c.last);
    await until(page, () => window.__toasts.includes('Maximum length reached'));
    // the sending may wait on timers of its own
    await page.clock.resume();
    const sent = await until(page, ([s, old]) => {
      const m = window.rooms.get(s).msgs.find((x) => x.mine && x.att?.kind === 'voice' && !old.includes(x.mid));
      return m && { mid: m.mid, dur: m.att.dur, size: m.att.size };
    }, [SECRET, known]);
    assert.equal(sent.dur, c.dur);
    assert.ok(sent.size <= c.limit, sent.size + ' bytes');
    if (c.voiceMax) assert.ok(sent.size >= c.limit * 0.75, 'the recording went on until near the limit: ' + sent.size + ' bytes');
    assert.equal(await page.locator('.cmp-row').isVisible(), true, 'the composer is back');
    assert.equal(await page.locator('.rec-bar').isHidden(), true);
    const got = await bob.page.waitForFunction(([s, mid]) => {
      const m = window.rooms.get(s).msgs.find((x) => x.mid === mid);
      return m?.att?.state === 'done' && { dur: m.att.dur, size: m.att.blob.size, name: m.att.name };
    }, [SECRET, sent.mid], WAIT).then((h) => h.jsonValue());
    assert.deepEqual(got, { dur: c.dur, size: sent.size, name: 'voice-message.webm' });
    await dan.close();
  });
}

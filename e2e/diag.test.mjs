// The connection log screen and the phone shell's hooks in a real headless Chromium, with a
// real Aedes broker on loopback for the chats. In a browser: the connection check on the
// loopback page, the log with what dlog wrote, the filter, Copy and Clear. In the phone shell
// (a file page on Android with a recording stand-in for the shell's bridge): the status-bar
// colour on theme changes, the background service, the speaker and screen-on commands, and
// Back closing a dialog, then the camera, then the chat, then letting the app go.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { fixtures, pageHtml, profile } from './fixtures.mjs';

const ANDROID_UA =
  'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36';
const SECRET = b64u(rnd(16));
const ME = profile('annAAAA1', 'Ann', '#3b8fd9');

const fx = fixtures({ brokers: 1, media: true });
const CLIPBOARD = ['clipboard-read', 'clipboard-write'];

// the page as a file, for the phone shell
let pageFile;
before(() => {
  const dir = mkdtempSync(join(tmpdir(), 'vq-diag-'));
  writeFileSync(join(dir, 'page.html'), pageHtml());
  pageFile = pathToFileURL(join(dir, 'page.html')).href;
  fx.track({ close: () => rmSync(dir, { recursive: true, force: true }) });
});

// Runs before the bundle in the phone shell: a recording stand-in for its bridge.
function shellBridge() {
  window.__shell = [];
  window.VQShell = {
    cmd(c, d) {
      window.__shell.push([c, d]);
      return c === 'p' ? '' : 'ok';
    },
  };
}

/** A known identity with one chat on the loopback broker; `shell`: inside the phone shell. */
async function open({ url = fx.base, userAgent, viewport = { width: 1280, height: 800 }, shell = false, me = ME, permissions } = {}) {
  const p = await fx.person({
    base: url,
    me,
    chats: [{ secret: SECRET, name: 'Trip', created: 1 }],
    once: 'tab',
    ice: { iceServers: [] },
    globals: { VQ_JSQR: ['http://127.0.0.1:9/jsQR.js'] },
    init: shell ? [[shellBridge]] : [],
    context: { userAgent, viewport },
    permissions,
    online: false,
  });
  await p.page.waitForFunction(() => typeof window.vqHooks?.logModal === 'function' && window.rooms?.size === 1);
  return p;
}

const rowTexts = (page) =>
  page.$$eval('.lg-list .lg-row', (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));

describe('the connection log in a browser', () => {
  test('the check marks the loopback page good and opens the log; the log shows, filters, copies and clears', async () => {
    const { page, close } = await open({ permissions: CLIPBOARD });
    await page.evaluate(() => {
      const { dlog } = window.vq;
      dlog('net', 'first: all brokers tried');
      dlog('err', 'Trip: broker 2 closed\nthe connection');
      dlog('link', 'Trip: broker 1 ready');
      dlog('err', 'Trip: timeout');
    });

    await page.click('#connLink');
    const pageLine = page.locator('.dk-chk', { hasText: 'Page address' });
    assert.equal(await pageLine.locator('.dk-mark').textContent(), '✓');
    assert.equal(await pageLine.locator('.dk-sub').textContent(), fx.base.slice(0, -1));
    // every mark agrees with its line: none of the page's own checks fails on this page
    const marks = await page.$$eval('.dk-conn > .dk-checks .dk-chk', (ls) =>
      ls.map((l) => [l.querySelector('.dk-title').textContent, l.querySelector('.dk-mark').textContent]));
    assert.deepEqual(marks.filter(([, m]) => m === '✗').map(([t]) => t).filter((t) => t !== 'QR image reader loaded'), []);
    // the heading stops saying "Testing" once the relay server has answered
    await page.waitForFunction(() => document.querySelector('.dk-conn .dk-sec-title').textContent === 'Relay servers');
    const servers = page.locator('.dk-conn > .dk-checks').nth(1);
    assert.equal(await servers.locator('.dk-title').textContent(), fx.urls[0].replace(/^wss:\/\//, ''));
    assert.equal(await servers.locator('.dk-mark').textContent(), '✓');

    await page.getByRole('button', { name: 'Connection log' }).click();
    await page.waitForSelector('.lg-list .lg-row');
    assert.match(await page.textContent('.lg-platform'), /^Platform: Browser · Chrome \d+ · Linux$/);
    const rows = await rowTexts(page);
    const tail = rows.slice(-4).map(([time, code, text]) => [/^\d\d:\d\d:\d\d$/.test(time), code, text]);
    assert.deepEqual(tail, [
      [true, 'net', 'first: all brokers tried'],
      [true, 'err', 'Trip: broker 2 closed the connection'],
      [true, 'link', 'Trip: broker 1 ready'],
      [true, 'err', 'Trip: timeout'],
    ], 'oldest first, newest at the bottom');
    assert.equal(await page.locator('.lg-head').count(), 0, 'no tray app outside the desktop host');

    // filter by code, then back to everything
    await page.getByRole('button', { name: /^err\s*\d+$/ }).click();
    assert.deepEqual((await rowTexts(page)).map(([, code, text]) => [code, text]), [
      ['err', 'Trip: broker 2 closed the connection'],
      ['err', 'Trip: timeout'],
    ]);
    assert.equal(await page.getByRole('button', { name: /^err/ }).getAttribute('aria-pressed'), 'true');
    await page.getByRole('button', { name: /^All/ }).click();
    assert.equal((await rowTexts(page)).length, rows.length);

    // Copy puts the whole log on the clipboard as a table, even while a filter is on
    await page.getByRole('button', { name: /^link/ }).click();
    await page.getByRole('button', { name: 'Copy', exact: true }).click();
    await page.waitForFunction(() => window.__toasts.includes('Copied'));
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    const lines = copied.split('\n');
    assert.match(lines[0], /^Platform: Browser · Chrome \d+ · Linux$/);
    assert.match(lines.at(-1), /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d {2}err {3}Trip: timeout$/);
    assert.match(lines.at(-3), /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d {2}err {3}Trip: broker 2 closed the connection$/);
    assert.equal(lines.length, 1 + rows.length);

    // Clear empties the log, in the page and in storage
    await page.getByRole('button', { name: 'Clear', exact: true }).click();
    await page.waitForFunction(() => window.__toasts.includes('Log cleared'));
    assert.equal(await page.textContent('.lg-list'), 'No entries yet.');
    assert.equal(await page.locator('.lg-chip').count(), 1, 'only "All" is left');
    assert.deepEqual(await page.evaluate(() => [window.vq.logEntries(), localStorage.getItem('vq.diag')]), [[], '[]']);
    await page.locator('.card-actions').getByRole('button', { name: 'Close', exact: true }).click();
    assert.equal(await page.locator('#modal:not([hidden])').count(), 0);
    await close();
  });

  test('a full log of 600 entries opens with every row, newest last, and copies whole', async () => {
    const { page, close } = await open({ permissions: CLIPBOARD });
    await page.evaluate(() => {
      for (let i = 0; i < 700; i++) window.vq.dlog(i % 3 ? 'net' : 'err', 'entry ' + i + ' '.padEnd(200, 'x'));
      window.vqHooks.logModal();
    });
    const rows = await rowTexts(page);
    assert.equal(rows.length, 600);
    assert.match(rows[0][2], /^entry 100 x+$/);
    assert.match(rows.at(-1)[2], /^entry 699 x+$/);
    assert.equal(rows.at(-1)[2].length, 180);
    // the newest entry is in view
    const inView = await page.$eval('.lg-list', (l) => {
      const last = l.querySelector('.lg-row:last-child').getBoundingClientRect();
      const box = l.getBoundingClientRect();
      return last.bottom <= box.bottom + 1 && last.top >= box.top;
    });
    assert.equal(inView, true);
    await page.getByRole('button', { name: 'Copy', exact: true }).click();
    await page.waitForFunction(() => window.__toasts.includes('Copied'));
    assert.equal((await page.evaluate(() => navigator.clipboard.readText())).split('\n').length, 601);
    await close();
  });

  test('without clipboard access Copy says so', async () => {
    const { page, close } = await open();
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
      window.vqHooks.logModal();
    });
    await page.getByRole('button', { name: 'Copy', exact: true }).click();
    await page.waitForFunction(() => window.__toasts.includes('Copy not available'));
    await close();
  });
});

describe('the phone shell hooks', () => {
  const sent = (page, cmd) => page.evaluate((c) => window.__shell.filter(([k]) => k === c).map(([, d]) => d), cmd);

  test('status bar, background service, speaker, screen-on holds and the ticks the shell calls', async () => {
    const { page, close } = await open({ url: pageFile, userAgent: ANDROID_UA, shell: true });
    assert.deepEqual(await page.evaluate(() => [window.vq.IN_APP, window.vq.DESK]), [true, null]);
    // at start: the light header's colour, and the service for the saved chat
    assert.deepEqual(await sent(page, 'sb'), ['#ffffff\nlight']);
    assert.deepEqual(await sent(page, 'bgs'), ['1']);

    // the theme and the accent change the bar; the same colour again sends nothing
    await page.evaluate(() => window.vq.setTheme('dark'));
    await page.waitForFunction(() => window.__shell.filter(([c]) => c === 'sb').length === 2);
    await page.evaluate(() => document.documentElement.style.setProperty('--accent', '#e17076'));
    await page.evaluate(() => window.vq.setTheme('light'));
    await page.waitForFunction(() => window.__shell.filter(([c]) => c === 'sb').length === 3);
    assert.deepEqual(await sent(page, 'sb'), ['#ffffff\nlight', '#12161d\ndark', '#ffffff\nlight']);

    // the user's switch for the background service
    await page.evaluate(() => window.vqHooks.setBackground(false));
    assert.deepEqual(await sent(page, 'bgs'), ['1', '0']);
    assert.equal(await page.evaluate(() => localStorage.getItem('vq.kawOff')), '1');
    await page.evaluate(() => window.vqHooks.setBackground(true));
    assert.deepEqual(await sent(page, 'bgs'), ['1', '0', '1']);

    // the call screen's speaker toggle, and nested screen-on holds
    const r = await page.evaluate(() => {
      const h = window.vqHooks;
      const out = [h.speakerOn(), h.setSpeaker(true), h.speakerOn(), h.setSpeaker(false)];
      h.keepAwake('a', true);
      h.keepAwake('b', true);
      h.keepAwake('a', false);
      h.keepAwake('a', false);
      out.push(window.__shell.filter(([c]) => c === 'awake').length);
      h.keepAwake('b', false);
      return out;
    });
    assert.deepEqual(r, [false, true, true, false, 1]);
    assert.deepEqual(await sent(page, 'spk'), ['1', '0']);
    assert.deepEqual(await sent(page, 'awake'), ['1', '0']);

    // the shell's own calls are safe at any time and do what they say
    const calls = await page.evaluate(async () => {
      window.__shell.length = 0;
      window.vqAction('');
      window.vqAction('no such chat');
      window.vqAction(null);
      const before = window.__shell.length;
      window.vqAction();
      await window.vqTick();
      return [before, window.__shell.map(([c]) => c)];
    });
    assert.deepEqual(calls, [0, ['p']]);
    await close();
  });

  test('Back closes the dialog, then the camera, then the chat, then lets the app go', async () => {
    const { page, close } = await open({ url: pageFile, userAgent: ANDROID_UA, shell: true, viewport: { width: 390, height: 844 } });
    await page.locator('.chat-row').click();
    await page.waitForSelector('#app.in-chat');
    const back = () => page.evaluate(() => window.vqBack());

    // the menu and the dialog come first
    await page.evaluate(() => window.vqHooks.logModal());
    await page.evaluate(() => window.vq.showMenu(10, 10, [window.vq.mi('copy', 'Item', () => {})]));
    assert.equal(await back(), '1');
    assert.equal(await page.locator('#menu:not([hidden])').count(), 0);
    assert.equal(await page.locator('#modal:not([hidden])').count(), 1, 'the dialog under the menu stays');
    assert.equal(await back(), '1');
    assert.equal(await page.locator('#modal:not([hidden])').count(), 0);

    // the camera keeps the screen on while it is open; Back closes it
    await page.evaluate(() => window.vqHooks.camOpen());
    await page.waitForFunction(() => window.__shell.some(([c, d]) => c === 'awake' && d === '1'));
    assert.equal(await back(), '1');
    await page.waitForFunction(() => window.__shell.some(([c, d]) => c === 'awake' && d === '0'));
    assert.equal(await page.locator('.cam').count(), 0);

    // then the chat, back to the list
    assert.equal(await page.locator('#app.in-chat').count(), 1);
    assert.equal(await back(), '1');
    assert.equal(await page.locator('#app.in-chat').count(), 0);
    assert.equal(await page.evaluate(() => window.active), null);
    // nothing left: the shell leaves the app
    assert.equal(await back(), '0');
    await close();
  });

  test('a video call starts on the loudspeaker and keeps the screen on; Back shrinks the call; hanging up hands both back', async () => {
    const phone = await open({ url: pageFile, userAgent: ANDROID_UA, shell: true, viewport: { width: 390, height: 844 } });
    const friend = await open({ me: { ...ME, id: 'bobBBBB1', name: 'Bob' } });
    await phone.context.grantPermissions(['microphone', 'camera']);
    for (const [p, other] of [[phone, 'bobBBBB1'], [friend, ME.id]]) {
      await p.page.waitForFunction(([s, id]) => !!window.rooms.get(s).members.get(id)?.online, [SECRET, other], { timeout: 20000 });
    }
    const { page } = phone;
    await page.evaluate((s) => {
      window.__shell.length = 0;
      window.vqHooks.openChat(window.rooms.get(s));
      return window.vqHooks.startCall(window.rooms.get(s), true, true);
    }, SECRET);
    await page.waitForFunction(() => !!window.vqCalls.cs.call && !!document.querySelector('.c3'));
    await page.waitForFunction(() => window.__shell.some(([c]) => c === 'spk'));
    assert.deepEqual(await sent(page, 'spk'), ['1']);
    assert.deepEqual(await sent(page, 'awake'), ['1']);

    // Back shrinks the call to its pill instead of leaving it; the chat under it stays open
    assert.equal(await page.evaluate(() => window.vqBack()), '1');
    assert.equal(await page.locator('.c3.min').count(), 1);
    assert.equal(await page.locator('#app.in-chat').count(), 1);

    await page.evaluate(() => window.vqCalls.actions.hangUp());
    await page.waitForFunction(() => !window.vqCalls.cs.call && window.__shell.filter(([c]) => c === 'spk').length === 2);
    assert.deepEqual(await sent(page, 'spk'), ['1', '']);
    assert.deepEqual(await sent(page, 'awake'), ['1', '0']);
    await friend.page.waitForFunction(() => !window.vqCalls.cs.inc, null, { timeout: 15000 });
    await phone.close();
    await friend.close();
  });
});

describe('outside the phone shell', () => {
  test('the shell hooks send nothing and the speaker reads as not available', async () => {
    const { page, close } = await open();
    const r = await page.evaluate(() => {
      const asked = [];
      window.prompt = (c) => {
        asked.push(c);
        return null;
      };
      const h = window.vqHooks;
      const out = [h.setSpeaker(true), h.speakerOn(), h.backgroundOn()];
      h.keepAwake('x', true);
      window.vq.setTheme('dark');
      return new Promise((res) => setTimeout(() => res([...out, asked, window.vqBack()]), 50));
    });
    assert.deepEqual(r, [null, null, null, [], '0']);
    await close();
  });
});

// Layout details a new user notices, in real headless Chromium at phone (390x844) and desktop
// (1280x800) sizes: popup menus stay 8 px inside the window, the contact and event dialogs'
// fields look like every other field (light and dark), the "jump to newest" button counts
// what came in while the user read older messages and takes them down, times follow the
// locale's clock, and the own name in the side bar is not cut beside the tool buttons.
// Two people share one chat through a real Aedes broker on loopback. The rectangles of what
// was measured are compared with e2e/ref/polish-rects.json (VQ_UPDATE_REFS=1 writes it anew);
// screenshots go to /tmp/shots for a look.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fixtures, profile } from './fixtures.mjs';

const SECRET = 'PolishTestChatSecret01';
const SHOTS = '/tmp/shots';
const REFS = join(dirname(fileURLToPath(import.meta.url)), 'ref', 'polish-rects.json');
const WAIT = { timeout: 15000 };
const EDGE = 8;
const SIZES = [
  { width: 390, height: 844 },
  { width: 1280, height: 800 },
];
const ANN = { id: 'annAAAA1', name: 'Annabelle Fitzgerald', color: '#e17076' }; // a name of 20 characters
const BOB = { id: 'bobBBBB1', name: 'Bob', color: '#5fb84a' };

const fx = fixtures({ brokers: 1 });
let bob;
const measured = {}; // rectangles compared with the reference file at the end


before(async () => {
  await fx.ready;
  bob = await person(BOB, { viewport: SIZES[1] });
});

after(() => assert.deepEqual(bob.errors, [], 'Bob had page errors'));

// ---------------------------------------------------------------- people

// Runs in the page before its script, once per context: a history of 60 messages from
// yesterday, one a minute from 9:05 in the page's own time zone.
function seedHistory({ who, secret }) {
  const key = 'vq.h.' + secret;
  if (localStorage.getItem(key)) return;
  const d = new Date();
  const first = new Date(d.getFullYear(), d.getMonth(), d.getDate() - 1, 9, 5).getTime();
  const history = Array.from({ length: 60 }, (_, i) => {
    const ann = i % 3 === 0;
    return {
      mid: 'old' + i,
      from: ann ? 'annAAAA1' : 'bobBBBB1',
      name: ann ? 'Annabelle Fitzgerald' : 'Bob',
      color: ann ? '#e17076' : '#5fb84a',
      ts: first + i * 60000,
      text: 'Earlier message ' + i + (i % 4 ? '' : ' with a few more words to make it wrap on a phone screen'),
      mine: (ann ? 'annAAAA1' : 'bobBBBB1') === who.id,
      mySeen: true,
    };
  });
  localStorage.setItem(key, JSON.stringify(history));
}

/** A person in a browser context of their own, with the shared chat saved, online and open. */
async function person(who, { viewport, locale = 'en-US', colorScheme = 'light', open = true } = {}) {
  const p = await fx.person({
    me: profile(who.id, who.name, who.color),
    chats: [{ secret: SECRET, name: 'Weekend trip', created: 1 }],
    init: [[seedHistory, { who, secret: SECRET }]],
    context: { viewport, locale, colorScheme, timezoneId: 'America/New_York' },
  });
  if (open) await p.page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), SECRET);
  return p;
}

async function type(page, text) {
  await page.locator('#msgInput').fill(text);
  await page.locator('#msgInput').press('Enter');
}

/** Settles the page's finite animations, so what is measured is where things end up. */
const settled = (page) =>
  page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));

async function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  await settled(page);
  await page.screenshot({ path: join(SHOTS, 'polish-' + name + '.png') });
}

const rectOf = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  });

const round = (r, keys) => Object.fromEntries(keys.map((k) => [k, Math.round(r[k])]));

// ---------------------------------------------------------------- menus

/** The open menu's rectangle, once it has finished opening; it must be 8 px inside the window. */
async function menuInside(page, what) {
  const menu = page.locator('#menu');
  await menu.waitFor({ state: 'visible' });
  await settled(page);
  const r = await rectOf(menu);
  const { w, h } = await page.evaluate(() => ({ w: innerWidth, h: innerHeight }));
  const tag = `${what} at ${w}x${h}: ${JSON.stringify(round(r, ['left', 'top', 'right', 'bottom']))}`;
  assert.ok(r.left >= EDGE && r.top >= EDGE, tag);
  assert.ok(r.right <= w - EDGE && r.bottom <= h - EDGE, tag);
  return r;
}

async function closeMenu(page) {
  await page.keyboard.press('Escape');
  await page.locator('#menu').waitFor({ state: 'hidden' });
}

test('every popup menu stays 8 px inside the window, at phone and desktop sizes', async () => {
  const ann = await person(ANN, { viewport: SIZES[0] });
  const { page } = ann;
  for (const size of SIZES) {
    await page.setViewportSize(size);
    const key = size.width + 'x' + size.height;
    const refs = (measured['menus ' + key] = {});

    // the chat menu, under its button at the top right
    const menuBtn = page.getByRole('button', { name: 'Chat menu' });
    await menuBtn.click();
    const chat = await menuInside(page, 'chat menu');
    const btnRect = await rectOf(menuBtn);
    assert.ok(chat.top >= btnRect.bottom, 'the chat menu opens under its button');
    refs.chat = round(chat, ['left', 'top', 'right']);
    await shot(page, `menu-chat-${key}`);
    await closeMenu(page);

    // the message menu, right-clicked near the right end of the newest bubble at the bottom,
    // and of the oldest one in view near the top; then from the keyboard
    await page.locator('#timeline').evaluate((tl) => (tl.scrollTop = tl.scrollHeight));
    const low = page.locator('.msg-row.out .bubble').last();
    const lowBox = await low.boundingBox();
    const at = { x: lowBox.x + lowBox.width - 14, y: lowBox.y + lowBox.height / 2 };
    await page.mouse.click(at.x, at.y, { button: 'right' });
    const msg = await menuInside(page, 'message menu, low');
    assert.ok(Math.abs(msg.bottom - at.y) <= 1, 'with no room below, it opens upward from the pointer');
    refs.message = round(msg, ['right']);
    await shot(page, `menu-message-${key}`);
    await closeMenu(page);

    const high = await page.evaluate(() => {
      const tl = document.querySelector('#timeline').getBoundingClientRect();
      const b = [...document.querySelectorAll('.msg-row.in .bubble')].find((el) => el.getBoundingClientRect().top > tl.top + 4);
      const r = b.getBoundingClientRect();
      return { x: r.left + 12, y: r.top + r.height / 2 };
    });
    await page.mouse.click(high.x, high.y, { button: 'right' });
    const msgHigh = await menuInside(page, 'message menu, high');
    assert.ok(Math.abs(msgHigh.top - high.y) <= 1, 'with room below, it opens downward from the pointer');
    await closeMenu(page);

    await low.focus();
    await page.keyboard.press('Enter');
    await menuInside(page, 'message menu from the keyboard');
    await closeMenu(page);

    // the attach menu stands above its button, left edges together
    const attach = page.getByRole('button', { name: 'Attach' });
    await attach.click();
    const att = await menuInside(page, 'attach menu');
    const attBtn = await rectOf(attach);
    assert.ok(att.bottom <= attBtn.top, 'the attach menu stands above its button');
    assert.ok(Math.abs(att.left - attBtn.left) <= 1, 'the attach menu starts at the button’s left edge');
    refs.attach = round(att, ['left', 'bottom']);
    await shot(page, `menu-attach-${key}`);
    await closeMenu(page);

    // any other user of the one menu, asked for points at and beyond every edge
    for (const [x, y] of [[1e5, 1e5], [-300, -300], ['right', 0], [0, 'bottom'], ['right', 'bottom']]) {
      await page.evaluate(([x, y]) => {
        const px = x === 'right' ? innerWidth : x;
        const py = y === 'bottom' ? innerHeight : y;
        const { showMenu, mi } = window.vq;
        showMenu(px, py, ['Group info & members', 'Starred messages', 'Disappearing messages', 'Leave chat'].map((t) => mi('info', t, null)));
      }, [x, y]);
      await menuInside(page, `showMenu(${x}, ${y})`);
      await closeMenu(page);
    }
  }

  // a window shorter than the menu: the menu takes the height there is and scrolls inside
  await page.setViewportSize({ width: 390, height: 360 });
  await page.getByRole('button', { name: 'Chat menu' }).click();
  await menuInside(page, 'chat menu in a short window');
  const scroll = await page.locator('#menu').evaluate((m) => {
    const before = m.scrollHeight > m.clientHeight;
    m.scrollTop = m.scrollHeight;
    return { before, moved: m.scrollTop > 0 };
  });
  assert.deepEqual(scroll, { before: true, moved: true }, 'the menu scrolls inside itself');
  await page.getByRole('menuitem', { name: 'Clear local history' }).waitFor({ state: 'visible' });
  await shot(page, 'menu-short-window');
  await closeMenu(page);
  await ann.close();
});

// ---------------------------------------------------------------- dialog fields

const FIELD_STYLE = [
  'height', 'borderTopWidth', 'borderBottomWidth', 'borderLeftWidth', 'borderTopStyle', 'borderTopColor', 'borderTopLeftRadius',
  'borderBottomRightRadius', 'paddingTop', 'paddingBottom', 'paddingLeft', 'paddingRight', 'backgroundColor', 'color', 'fontSize',
];

/** Opens one of the attach menu's dialogs and gives each field's style and rectangle (relative to the card). */
async function dialogFields(page, item) {
  await page.getByRole('button', { name: 'Attach' }).click();
  await page.getByRole('menuitem', { name: item, exact: true }).click();
  const card = page.locator('#modal .card');
  await card.waitFor();
  // the dialog focuses its first field; taken away again so no field wears the focus ring
  await page.waitForFunction(() => document.activeElement?.matches('#modal input'));
  await page.evaluate(() => document.activeElement.blur());
  await settled(page);
  return card.evaluate((c, keys) => {
    const cr = c.getBoundingClientRect();
    return [...c.querySelectorAll('input:not([type="checkbox"])')].map((el) => {
      const s = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      return {
        type: el.type,
        style: Object.fromEntries(keys.map((k) => [k, s[k]])),
        scheme: s.colorScheme,
        rect: { x: Math.round(r.left - cr.left), y: Math.round(r.top - cr.top), width: Math.round(r.width), height: Math.round(r.height) },
      };
    });
  }, FIELD_STYLE);
}

test('contact and event dialogs: phone, email, date and time fields look like the text fields, light and dark', async () => {
  const ann = await person(ANN, { viewport: SIZES[0] });
  const { page } = ann;
  for (const theme of ['light', 'dark', 'system dark']) {
    if (theme === 'system dark') {
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.evaluate(() => window.vq.setTheme(null));
    } else await page.evaluate((t) => window.vq.setTheme(t), theme);
    const scheme = theme === 'light' ? 'light' : 'dark';
    for (const size of theme === 'system dark' ? [SIZES[0]] : SIZES) {
      await page.setViewportSize(size);
      const key = `${size.width}x${size.height}`;
      for (const [item, odd] of [['Contact', ['tel', 'email']], ['Event', ['date', 'time']]]) {
        const fields = await dialogFields(page, item);
        const text = fields.find((f) => f.type === 'text');
        assert.deepEqual(fields.filter((f) => odd.includes(f.type)).map((f) => f.type), odd, item + ' has its fields');
        for (const f of fields.filter((f) => odd.includes(f.type))) {
          assert.deepEqual(f.style, text.style, `${item} ${f.type} field looks like the text field (${theme}, ${key})`);
          // the date and time pickers draw their icons for the page's theme, not the browser's
          assert.equal(f.scheme, scheme, `${item} ${f.type} colour scheme (${theme})`);
        }
        if (theme !== 'system dark') {
          measured[`${item} fields ${key} ${theme}`] = fields.map((f) => ({ type: f.type, ...f.rect }));
          await shot(page, `dialog-${item.toLowerCase()}-${key}-${theme}`);
        }
        await page.keyboard.press('Escape');
        await page.locator('#modal').waitFor({ state: 'hidden' });
      }
    }
  }
  await ann.close();
});

// ---------------------------------------------------------------- jump to newest

const jumpBtn = (page) => page.locator('.jump-btn');
const timeline = (page) => page.locator('#timeline');
const fromBottom = (page) => timeline(page).evaluate((tl) => tl.scrollHeight - tl.scrollTop - tl.clientHeight);

// Scrolls the timeline like a reader would, and waits for the frame after, by which the
// page has seen the scroll (its scroll events come before the next frame's callbacks).
async function scrollBy(page, screens) {
  await timeline(page).evaluate((tl, s) => {
    tl.scrollTop = s === 'top' ? 0 : s === 'bottom' ? tl.scrollHeight : tl.scrollHeight - tl.clientHeight - tl.clientHeight * s;
    return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }, screens);
}

async function bobSays(ann, ...texts) {
  const mids = await ann.page.evaluate((s) => window.rooms.get(s).msgs.length, SECRET);
  for (const t of texts) await type(bob.page, t);
  await ann.page.waitForFunction(([s, n]) => window.rooms.get(s).msgs.length >= n, [SECRET, mids + texts.length], WAIT);
  await ann.page.locator('.msg-row .m-text', { hasText: texts.at(-1) }).waitFor({ state: 'attached', ...WAIT });
}

test('the jump button shows while scrolled up, counts what arrives, and takes the user down', async () => {
  for (const size of SIZES) {
    const ann = await person(ANN, { viewport: size });
    const { page } = ann;
    const key = `${size.width}x${size.height}`;

    // at the newest message: no button, and new messages simply scroll into view
    assert.equal(await jumpBtn(page).isVisible(), false);
    await bobSays(ann, `hello at the bottom ${key}`);
    await page.waitForFunction(() => {
      const tl = document.querySelector('#timeline');
      return tl.scrollHeight - tl.scrollTop - tl.clientHeight < 2;
    });
    assert.equal(await jumpBtn(page).isVisible(), false);

    // half a screen up is not far: still no button, though an arrival is counted
    await scrollBy(page, 0.5);
    await bobSays(ann, `while half a screen up ${key}`);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await jumpBtn(page).isVisible(), false, 'no button within one screen of the bottom');
    assert.ok((await fromBottom(page)) > 140, 'the view did not follow the message');

    // well up: the button with the one message that came in meanwhile
    await scrollBy(page, 'top');
    await jumpBtn(page).waitFor({ state: 'visible' });
    assert.equal(await page.locator('.jump-badge').textContent(), '1');

    // three more arrive while reading old messages: counted, the view stays where it is
    const top = await timeline(page).evaluate((tl) => tl.scrollTop);
    await bobSays(ann, `one ${key}`, `two ${key}`, `three ${key}`);
    await page.waitForFunction(() => document.querySelector('.jump-badge')?.textContent === '4');
    assert.equal(await timeline(page).evaluate((tl) => tl.scrollTop), top, 'reading is not disturbed');
    assert.match(await jumpBtn(page).getAttribute('aria-label'), /4 new/);
    const btn = await rectOf(jumpBtn(page));
    const tl = await rectOf(timeline(page));
    assert.ok(btn.right <= tl.right - 8 && btn.bottom <= tl.bottom - 8 && btn.right > tl.right - 80 && btn.bottom > tl.bottom - 80, 'at the bottom right of the timeline');
    assert.ok(Math.abs(btn.width - btn.height) < 1, 'round');
    measured['jump ' + key] = { right: Math.round(tl.right - btn.right), bottom: Math.round(tl.bottom - btn.bottom), size: Math.round(btn.width) };
    await shot(page, `jump-${key}-light`);
    await page.evaluate(() => window.vq.setTheme('dark'));
    await shot(page, `jump-${key}-dark`);

    // a click takes the user to the newest message and clears the count
    await jumpBtn(page).click();
    await page.waitForFunction(() => {
      const t = document.querySelector('#timeline');
      return t.scrollHeight - t.scrollTop - t.clientHeight < 2;
    });
    await jumpBtn(page).waitFor({ state: 'hidden' });
    assert.equal(await page.locator('.jump-badge').isVisible(), false);
    assert.ok((await fromBottom(page)) < 2);
    // …and from there new messages follow again, with nothing counted
    await bobSays(ann, `after the jump ${key}`);
    await page.waitForFunction(() => {
      const t = document.querySelector('#timeline');
      return t.scrollHeight - t.scrollTop - t.clientHeight < 2;
    });
    // a reaction makes the newest row taller without a scroll: the view stays at the bottom
    await bob.page.evaluate((s) => {
      const room = window.rooms.get(s);
      room.react(room.msgs.at(-1).mid, '👍');
    }, SECRET);
    await page.locator('.msg-row').last().locator('.m-reacts > *').first().waitFor({ state: 'visible', ...WAIT });
    await page.waitForFunction(() => {
      const t = document.querySelector('#timeline');
      return t.scrollHeight - t.scrollTop - t.clientHeight < 2;
    });

    // scrolled up with no arrivals: the button without a badge; scrolling down by hand clears it
    await scrollBy(page, 'top');
    await jumpBtn(page).waitFor({ state: 'visible' });
    assert.equal(await page.locator('.jump-badge').isVisible(), false);
    await bobSays(ann, `late ${key}`);
    await page.waitForFunction(() => document.querySelector('.jump-badge')?.textContent === '1');
    await scrollBy(page, 'bottom');
    await jumpBtn(page).waitFor({ state: 'hidden' });
    await scrollBy(page, 'top');
    await jumpBtn(page).waitFor({ state: 'visible' });
    assert.equal(await page.locator('.jump-badge').isVisible(), false, 'seen at the bottom: the count starts again');

    // another chat opened: no button carried over
    await page.evaluate(() => window.vqHooks.renderMsgs());
    assert.equal(await jumpBtn(page).isVisible(), false);
    await ann.close();
  }
});

// ---------------------------------------------------------------- times

test('times follow the locale clock: "9:05 AM" in en-US, "09:05" in en-GB', async () => {
  for (const [locale, want] of [['en-US', /^9:05\sAM$/], ['en-GB', /^09:05$/], ['de-DE', /^09:05$/]]) {
    const p = await person(ANN, { viewport: SIZES[1], locale });
    await p.page.evaluate(() => (document.querySelector('#timeline').scrollTop = 0));
    const first = p.page.locator('.msg-row', { has: p.page.locator('.m-text', { hasText: 'Earlier message 0 ' }) }).locator('.m-meta time');
    assert.match((await first.textContent()).trim(), want, locale);
    await p.close();
  }
});

// ---------------------------------------------------------------- the own name in the side bar

test('the own name in the side bar is not cut beside the tool buttons, with the desktop Settings button', async () => {
  const ann = await person(ANN, { viewport: SIZES[0], open: false });
  const { page } = ann;
  await page.evaluate(() => (document.querySelector('#setBtn').hidden = false));
  for (const size of SIZES) {
    await page.setViewportSize(size);
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => window.vq.setTheme(t), theme);
      const key = `${size.width}x${size.height}`;
      const got = await page.evaluate(() => {
        const r = (el) => el.getBoundingClientRect();
        const name = document.querySelector('.me-name');
        const tools = [...document.querySelectorAll('.side-tools button')].filter((b) => !b.hidden);
        const side = r(document.querySelector('#side'));
        const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        return {
          text: name.textContent,
          clipped: name.scrollWidth > name.clientWidth,
          hitsTool: tools.some((t) => overlap(r(name), r(t))),
          tools: tools.length,
          inside: [r(name), ...tools.map(r)].every((x) => x.left >= side.left && x.right <= side.right),
          name: r(name),
          toolsBox: r(document.querySelector('.side-tools')),
        };
      });
      assert.equal(got.text, ANN.name);
      assert.equal(got.tools, 5, 'the Settings button is shown');
      assert.deepEqual({ clipped: got.clipped, hitsTool: got.hitsTool, inside: got.inside }, { clipped: false, hitsTool: false, inside: true }, key + ' ' + theme);
      measured[`side head ${key}`] = { name: round(got.name, ['left', 'top']), tools: round(got.toolsBox, ['right', 'top']) };
      await shot(page, `side-${key}-${theme}`);
    }
  }

  // the longest name allowed ends in an ellipsis only because it cannot fit the whole row
  await page.setViewportSize(SIZES[0]);
  await page.evaluate(() => {
    window.me.name = 'Wolfgang Amadeus Theophilus Mo'; // 30 characters, the most a name may have
    window.vqHooks.drawProfile();
  });
  const long = await page.evaluate(() => {
    const name = document.querySelector('.me-name');
    const btn = document.querySelector('#meBtn').getBoundingClientRect();
    const head = document.querySelector('.side-head').getBoundingClientRect();
    return { clipped: name.scrollWidth > name.clientWidth, ellipsis: getComputedStyle(name).textOverflow, fullRow: btn.width > head.width - 40 };
  });
  assert.deepEqual(long, { clipped: true, ellipsis: 'ellipsis', fullRow: true });
  await ann.close();
});

// ---------------------------------------------------------------- reference rectangles

test('the measured rectangles match the reference within a few pixels', () => {
  const TOLERANCE = 6; // fonts differ a little between machines
  if (process.env.VQ_UPDATE_REFS === '1' || !existsSync(REFS)) {
    mkdirSync(dirname(REFS), { recursive: true });
    writeFileSync(REFS, JSON.stringify(measured, null, 2) + '\n');
    return;
  }
  const ref = JSON.parse(readFileSync(REFS, 'utf8'));
  const walk = (want, got, path) => {
    if (typeof want === 'number') {
      assert.equal(typeof got, 'number', path + ' was measured');
      assert.ok(Math.abs(got - want) <= TOLERANCE, `${path}: ${got}, reference ${want}`);
    } else if (want && typeof want === 'object') {
      for (const k of Object.keys(want)) walk(want[k], got?.[k], path + '.' + k);
    } else assert.equal(got, want, path);
  };
  for (const k of Object.keys(ref)) if (k in measured) walk(ref[k], measured[k], k);
  assert.ok(Object.keys(measured).length >= 10, 'the other tests measured what they should');
});

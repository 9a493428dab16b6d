// The appearance screen in real headless Chromium: light, dark and the system's mode; the
// accent colour on real buttons; the size of message text in real bubbles; the styles; the
// wallpaper photo picked through the file input, seen in the pixels behind the timeline,
// kept across a reload and removed again; garbage in "vq.look" at start; and the desktop
// Settings' way in and back out. The page is served on 127.0.0.1, which also plays the
// desktop host's loopback API for the Settings case. No broker is needed: the chat is drawn
// from its stored history.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { png } from './helpers/png.mjs';
import { desktopApi } from './helpers/desktop-api.mjs';
import { fixtures, profile } from './fixtures.mjs';
import { readableAccent } from '../page/src/look/look-rules.js';

const SECRET = 'LookTestChatSecret_0001';
const TOKEN = 'look-token-0123456789';
const WAIT = { timeout: 15000 };
const PHOTO_RGB = [214, 64, 42];
const NOT_A_PICTURE = 'That file is not a picture this browser can open';

// ---------------------------------------------------------------- the desktop host's loopback API

const fx = fixtures({ pageOptions: { handle: desktopApi(TOKEN, (c) => (c === 'bq' ? '1' : undefined)) } });

// ---------------------------------------------------------------- a picture made here

/** A PNG of one colour. */
const solidPng = (width, height, rgb) => png(width, height, () => rgb);

// ---------------------------------------------------------------- the page

/**
 * A page of its own. chat: a saved chat with two messages, opened at start; raw: stored
 * texts put in as they are (garbage included); desk: under the stand-in desktop host.
 */
async function openPage({ chat = false, raw = {}, desk = false, phone = false, scheme = 'light' } = {}) {
  const now = Date.now();
  const items = { ...raw };
  if (chat) {
    items['vq.h.' + SECRET] = [
      { mid: 'm1', from: 'bobLOOK1', name: 'Bob', color: '#5fb84a', ts: now - 60000, text: 'Bikes at nine?' },
      { mid: 'm2', from: 'annLOOK1', name: 'Ann', color: '#e17076', ts: now - 30000, text: 'Yes, at the harbour' },
    ];
  }
  const p = await fx.person({
    me: profile('annLOOK1', 'Ann', '#e17076'),
    chats: chat ? [{ secret: SECRET, name: 'Trip', created: 1 }] : [],
    items,
    once: 'tab',
    brokers: ['ws://127.0.0.1:9/'],
    ice: { iceServers: [] },
    globals: desk ? { VQ_DESKTOP: { token: TOKEN, version: '9.9' } } : {},
    online: false,
    hash: chat ? '#' + SECRET : '',
    context: { viewport: phone ? { width: 390, height: 844 } : { width: 1280, height: 800 }, colorScheme: scheme, reducedMotion: 'reduce' },
    open: false,
  });
  await p.context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (r) => r.abort());
  await p.open();
  if (chat) await p.page.locator('.msg-row.in .m-text').waitFor(WAIT);
  return p;
}

async function openLook(page) {
  await page.click('#lookBtn');
  await page.locator('#modal h2', { hasText: 'Appearance' }).waitFor(WAIT);
}

// a tap on the choice (its radio lies over it); check() also makes sure the choice took
const pick = (page, group, value) => page.locator(`#modal .${group} label[data-value="${value}"] input`).check();
const rootAttrs = (page) =>
  page.evaluate(() => {
    const el = document.documentElement;
    const out = {};
    for (const name of ['data-theme', 'data-look', 'data-text-size', 'data-wall', 'data-accent']) out[name] = el.getAttribute(name);
    return out;
  });
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
const css = (page, sel, prop) => page.$eval(sel, (el, p) => getComputedStyle(el)[p], prop);
/**
 * The computed value once it settles on `want` (a text or a pattern), else the last one seen:
 * a new look shows in the next frame, and a read right after a change may still see the old.
 */
async function cssSettles(page, sel, prop, want) {
  const source = want instanceof RegExp ? want.source : null;
  await page
    .waitForFunction(
      ([s, p, w, src]) => {
        const v = getComputedStyle(document.querySelector(s))[p];
        return src !== null ? new RegExp(src).test(v) : v === w;
      },
      [sel, prop, source === null ? want : null, source],
      { timeout: 3000 },
    )
    .catch(() => {});
  return css(page, sel, prop);
}
const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
const kept = (page) =>
  page.evaluate(async () => {
    const rec = await window.vq.idb.get('look:wall');
    return rec && rec.blob ? { type: rec.blob.type, size: rec.blob.size } : null;
  });

/** The colour the user sees at (x, y): a screenshot of that pixel, read back through a canvas. */
async function pixelAt(page, x, y) {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = c.height = 1;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return Array.from(ctx.getImageData(0, 0, 1, 1).data.slice(0, 3));
  }, png.toString('base64'));
}

/** A point in the timeline above the messages, where only what lies behind it shows. */
const emptyTimelineSpot = (page) =>
  page.$eval('.timeline', (el) => {
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + 40) };
  });

const near = (got, want, tol = 14) => got.every((v, i) => Math.abs(v - want[i]) <= tol);

// ---------------------------------------------------------------- the cases

test('mode: Light, Dark and System set the root and "vq.theme"; the choice survives a reload', async () => {
  const { page, errors } = await openPage({ scheme: 'dark' });
  await openLook(page);
  assert.equal(await page.$eval('#modal .ap-seg input:checked', (i) => i.value), 'system', 'nothing stored: the system mode');
  const cases = [
    ['light', 'light', 'light', 'rgb(238, 241, 245)'],
    ['dark', 'dark', 'dark', 'rgb(11, 14, 19)'],
    // the context's system mode is dark
    ['system', null, null, 'rgb(11, 14, 19)'],
    ['light', 'light', 'light', 'rgb(238, 241, 245)'],
  ];
  for (const [choice, attr, key, bg] of cases) {
    await pick(page, 'ap-seg', choice);
    assert.equal((await rootAttrs(page))['data-theme'], attr, choice);
    assert.equal(await stored(page, 'vq.theme'), key, choice);
    assert.equal(await cssSettles(page, 'body', 'backgroundColor', bg), bg, choice);
  }
  await pick(page, 'ap-seg', 'dark');
  await page.reload();
  assert.equal((await rootAttrs(page))['data-theme'], 'dark', 'restored at start');
  await openLook(page);
  assert.equal(await page.$eval('#modal .ap-seg input:checked', (i) => i.value), 'dark');
  assert.deepEqual(errors, []);
});

test('accent: a swatch or a custom colour recolours real buttons at once and after a reload', async () => {
  const { page, errors } = await openPage();
  const before = await css(page, '#newBtn', 'backgroundColor');
  assert.equal(before, rgb('#4a9bd8'), 'the page blue to start with');
  await openLook(page);
  const cases = [
    ['Violet', '#8a6fd8'],
    ['Orange', '#d9722c'],
    ['Blue', '#4a9bd8'],
    ['Green', '#3f9d57'],
  ];
  for (const [name, hex] of cases) {
    await page.click(`#modal .ap-swatches label[title="${name}"]`);
    assert.equal(await cssSettles(page, '#newBtn', 'backgroundColor', rgb(hex)), rgb(hex), name + ': the side bar button');
    assert.equal(await cssSettles(page, '#modal .card-actions .btn', 'backgroundColor', rgb(hex)), rgb(hex), name + ': the dialog button');
    assert.equal((await stored(page, 'vq.look')).accent, hex, name);
    assert.equal((await rootAttrs(page))['data-accent'], hex === '#4a9bd8' ? null : '', name + ': the default leaves the sheet alone');
  }
  // a pale custom colour is deepened so white text stays readable on it
  await page.locator('#modal .ap-custom-in').fill('#ffee00');
  const deep = readableAccent('#ffee00');
  assert.notEqual(deep, '#ffee00');
  assert.equal((await stored(page, 'vq.look')).accent, deep);
  assert.equal(await cssSettles(page, '#newBtn', 'backgroundColor', rgb(deep)), rgb(deep));
  assert.equal(await page.$$eval('#modal .ap-swatches .ap-radio:checked', (l) => l.length), 0, 'no swatch is marked');

  await page.locator('#modal .ap-custom-in').fill('#2a6bb0');
  await page.reload();
  assert.equal(await cssSettles(page, '#newBtn', 'backgroundColor', rgb('#2a6bb0')), rgb('#2a6bb0'), 'restored at start');
  await openLook(page);
  assert.ok(await page.$eval('#modal .ap-custom', (el) => el.classList.contains('on')), 'the custom colour is the one marked');
  assert.deepEqual(errors, []);
});

test('text size: each size sets the font of real message bubbles, the preview and the composer', async () => {
  const { page, errors } = await openPage({ chat: true, phone: true });
  // the chat menu's entry opens the screen
  await page.click('button[aria-label="Chat menu"]');
  await page.click('#menu .mi:has-text("Appearance")');
  await page.locator('#modal h2', { hasText: 'Appearance' }).waitFor(WAIT);
  const cases = [
    ['small', '13px'],
    ['large', '17px'],
    ['larger', '19px'],
    ['normal', '15px'],
  ];
  for (const [size, px] of cases) {
    await pick(page, 'ap-sizes', size);
    assert.equal(await cssSettles(page, '.timeline .msg-row.in .m-text', 'fontSize', px), px, size + ': a bubble from someone else');
    assert.equal(await cssSettles(page, '.timeline .msg-row.out .m-text', 'fontSize', px), px, size + ': an own bubble');
    assert.equal(await cssSettles(page, '#modal .ap-preview .m-text', 'fontSize', px), px, size + ': the preview');
    assert.equal(await cssSettles(page, '.cmp-field', 'fontSize', px), px, size + ': the composer');
    assert.equal((await stored(page, 'vq.look')).size, size);
  }
  assert.equal((await rootAttrs(page))['data-text-size'], null, 'the normal size leaves the sheet alone');
  await pick(page, 'ap-sizes', 'larger');
  await page.reload();
  await page.locator('.msg-row.in .m-text').waitFor(WAIT);
  assert.equal(await cssSettles(page, '.timeline .msg-row.in .m-text', 'fontSize', '19px'), '19px', 'restored at start');
  assert.deepEqual(errors, []);
});

test('styles: Glass frosts the panels over the wallpaper, Flat drops the shadows, Classic is the plain sheet', async () => {
  const { page, errors } = await openPage({ chat: true });
  await openLook(page);
  const plainShadow = await css(page, '.timeline .msg-row.in .bubble', 'boxShadow');
  assert.notEqual(plainShadow, 'none');

  await pick(page, 'ap-styles', 'glass');
  assert.equal((await rootAttrs(page))['data-look'], 'glass');
  for (const sel of ['.side', '.chat-head', '.composer']) assert.match(await cssSettles(page, sel, 'backdropFilter', /blur/), /blur/, sel);
  assert.match(await cssSettles(page, '.app', 'backgroundImage', /gradient/), /gradient/, 'a soft wallpaper of its own under the whole window');
  assert.equal(await cssSettles(page, '.main', 'backgroundColor', 'rgba(0, 0, 0, 0)'), 'rgba(0, 0, 0, 0)');
  assert.match(await cssSettles(page, '.chat-head', 'backgroundColor', /^(rgba|color)\(/), /^(rgba|color)\(/, 'the header is see-through');

  await pick(page, 'ap-styles', 'flat');
  assert.equal((await rootAttrs(page))['data-look'], 'flat');
  assert.equal(await cssSettles(page, '.timeline .msg-row.out .bubble', 'boxShadow', 'none'), 'none');
  assert.equal(await cssSettles(page, '.chat-head', 'backdropFilter', 'none'), 'none');

  await pick(page, 'ap-styles', 'classic');
  assert.equal((await rootAttrs(page))['data-look'], null);
  assert.equal(await cssSettles(page, '.timeline .msg-row.in .bubble', 'boxShadow', plainShadow), plainShadow);
  assert.equal((await stored(page, 'vq.look')).style, 'classic');
  assert.deepEqual(errors, []);
});

test('wallpaper: a built-in one, then a photo picked through the file input, seen behind the timeline, kept, and removed', async () => {
  const { page, errors } = await openPage({ chat: true });
  const spot = await emptyTimelineSpot(page);
  const plain = await pixelAt(page, spot.x, spot.y);
  assert.ok(near(plain, [231, 236, 242], 3), 'the plain chat ground: ' + plain);
  assert.equal(await cssSettles(page, '.timeline', 'backgroundImage', 'none'), 'none', 'the timeline itself stays see-through');
  await openLook(page);

  await pick(page, 'ap-walls', 'dots');
  assert.equal((await rootAttrs(page))['data-wall'], 'dots');
  assert.match(await cssSettles(page, '.main', 'backgroundImage', /radial-gradient/), /radial-gradient/);

  // not a picture: refused, nothing kept, the wallpaper stays
  const refusals = [
    { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('just words') },
    { name: 'broken.png', mimeType: 'image/png', buffer: Buffer.from('89504e47 but not really a picture') },
  ];
  for (const file of refusals) {
    await page.setInputFiles('#modal input[type=file]', file);
    await page.locator('#toast.show', { hasText: NOT_A_PICTURE }).waitFor(WAIT);
    assert.equal(await kept(page), null, file.name);
    assert.equal((await rootAttrs(page))['data-wall'], 'dots', file.name);
  }

  await page.setInputFiles('#modal input[type=file]', { name: 'beach.png', mimeType: 'image/png', buffer: solidPng(64, 48, PHOTO_RGB) });
  await page.locator('#modal .ap-walls label[data-value="photo"] input:checked').waitFor(WAIT);
  const file = await kept(page);
  assert.equal(file.type, 'image/jpeg', 'kept as a JPEG made here');
  assert.ok(file.size > 0);
  assert.equal((await stored(page, 'vq.look')).wall, 'photo');
  assert.match(await cssSettles(page, '.main', 'backgroundImage', /url\("blob:/), /url\("blob:/);

  await page.click('#modal .card-actions .btn:text-is("Done")');
  assert.ok(near(await pixelAt(page, spot.x, spot.y), PHOTO_RGB), 'the photo shows behind the timeline');

  await page.reload();
  await page.locator('.msg-row.in .m-text').waitFor(WAIT);
  await page.waitForFunction(() => getComputedStyle(document.querySelector('.main')).backgroundImage.includes('blob:'), null, WAIT);
  assert.ok(near(await pixelAt(page, spot.x, spot.y), PHOTO_RGB), 'and again after a reload');

  await openLook(page);
  await page.click('#modal .btn:text-is("Remove photo")');
  await page.locator('#modal .ap-add').waitFor(WAIT);
  assert.equal(await kept(page), null, 'the file store no longer holds it');
  assert.equal((await stored(page, 'vq.look')).wall, 'none');
  assert.equal(await page.$eval('#modal .ap-walls input:checked', (i) => i.value), 'none');
  assert.equal(await cssSettles(page, '.main', 'backgroundImage', 'none'), 'none');
  await page.click('#modal .card-actions .btn:text-is("Done")');
  assert.ok(near(await pixelAt(page, spot.x, spot.y), plain, 3), 'the plain ground is back');
  assert.deepEqual(errors, []);
});

test('garbage in "vq.look" does not break start: each broken field takes its default', async () => {
  const DEFAULTS = { 'data-look': null, 'data-text-size': null, 'data-wall': null, 'data-accent': null };
  const cases = [
    ['not JSON', '{style:', DEFAULTS],
    ['a string', '"glass"', DEFAULTS],
    ['a number', '42', DEFAULTS],
    ['null', 'null', DEFAULTS],
    ['an array', '[{"style":"glass"}]', DEFAULTS],
    ['unknown values', '{"style":"neon","accent":"red; background:url(x)","size":99,"wall":"../../x"}', DEFAULTS],
    ['a half-valid record', '{"style":"glass","size":"huge","accent":"#12345g","wall":"grid"}', { ...DEFAULTS, 'data-look': 'glass', 'data-wall': 'grid' }],
    ['a photo that was never kept', '{"wall":"photo"}', { ...DEFAULTS, 'data-wall': 'photo' }],
  ];
  for (const [name, raw, attrs] of cases) {
    const { page, errors, close } = await openPage({ raw: { 'vq.look': raw } });
    await page.locator('#chatList .list-empty').waitFor(WAIT);
    const got = await rootAttrs(page);
    delete got['data-theme'];
    assert.deepEqual(got, attrs, name);
    assert.equal(await cssSettles(page, '#newBtn', 'backgroundColor', rgb('#4a9bd8')), rgb('#4a9bd8'), name);
    await openLook(page);
    const checked = await page.$$eval('#modal .ap-choices input:checked', (l) => l.map((i) => i.value));
    assert.ok(checked.includes('normal') && checked.includes('#4a9bd8'), name + ': ' + checked);
    // a photo that is not there shows as no wallpaper, and the tile to choose one is offered
    if (attrs['data-wall'] === 'photo') {
      assert.ok(checked.includes('none'), name);
      await page.locator('#modal .ap-add').waitFor(WAIT);
    }
    assert.deepEqual(errors, [], name);
    await close();
  }
});

test('desktop Settings › Appearance: exactly one "‹ Settings", however often it is opened and left', async () => {
  const { page, errors } = await openPage({ desk: true });
  const backs = () => page.locator('#modal .card-actions button:text-is("‹ Settings")').count();
  for (let round = 1; round <= 3; round++) {
    if (round === 1) await page.click('#setBtn');
    await page.locator('#modal h2', { hasText: 'Settings' }).waitFor(WAIT);
    assert.equal(await backs(), 0, round + ': Settings itself has no way back to itself');
    await page.click('#modal .dk-row:has-text("Appearance")');
    await page.locator('#modal h2', { hasText: 'Appearance' }).waitFor(WAIT);
    assert.equal(await backs(), 1, 'round ' + round);
    assert.equal(await page.$eval('#modal .card-actions button', (b) => b.textContent), '‹ Settings', 'in front of the buttons');
    // choices and a reset redraw the screen, not its buttons
    await pick(page, 'ap-seg', round % 2 ? 'dark' : 'light');
    await pick(page, 'ap-walls', 'mint');
    await page.click('#modal .ap-reset');
    assert.equal(await backs(), 1, 'round ' + round + ' after choosing');
    await page.click('#modal .card-actions button:text-is("‹ Settings")');
  }
  await page.locator('#modal h2', { hasText: 'Settings' }).waitFor(WAIT);
  assert.equal(await backs(), 0);
  assert.deepEqual(await rootAttrs(page), { 'data-theme': null, 'data-look': null, 'data-text-size': null, 'data-wall': null, 'data-accent': null }, 'reset to the defaults');
  assert.deepEqual(errors, []);
});

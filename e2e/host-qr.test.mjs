// Reading a QR picture with no network: under the desktop host the page loads the QR decoder
// from the host itself; when no source gives a copy that passes the integrity check, the join
// dialog says the reader could not be loaded (not that there is no code), after one round of
// tries. Real pieces: build/velquin, a loopback Aedes broker and headless Chromium (whose
// built-in build has no QR detector), with every address but 127.0.0.1 cut off.
import '../page/test/helpers/page-in-node.mjs'; // the page's modules below expect a browser's location
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { encodeSymbol } from '../page/src/core/qr.js';
import { JSQR_HOST_PATH, JSQR_URLS } from '../page/src/app/dialogs/jsqr-load.js';
import { tempDir, waitFor } from '../host/test/harness/host-harness.mjs';
import { png } from './helpers/png.mjs';
import { fixtures, profile } from './fixtures.mjs';

const SECRET = 'QrOfflineChatSecret_07';
const LINK = 'https://velquin.example/app/#' + SECRET;
const ME = profile('qrReader', 'Quinn', '#3b8fd9');
const NO_READER = 'Could not load the QR reader. Check your internet connection and try again.';
const NO_CODE = 'No QR code found in that picture. Try a sharper, closer image.';
// What a changed copy on the host would do if it ever ran.
const TAMPERED = 'window.__tampered = true; window.jsQR = function () { return { data: "x" }; };';

const fx = fixtures({ brokers: 1, media: true });
let host, qrPng;

// ---------------------------------------------------------------- a QR picture, made here

/** A grey-scale PNG of the page's own QR encoding of text: scale pixels a module, 4 modules of margin. */
function qrPicture(text, scale = 8) {
  const { modules, size } = encodeSymbol(text, 1);
  const dark = (x, y) => {
    const r = Math.floor(y / scale) - 4;
    const c = Math.floor(x / scale) - 4;
    return r >= 0 && r < size && c >= 0 && c < size && modules[r][c];
  };
  const side = (size + 8) * scale;
  return png(side, side, (x, y) => [dark(x, y) ? 0 : 255]);
}

// ---------------------------------------------------------------- set-up

before(async () => {
  qrPng = qrPicture(LINK);
  // an independent reader agrees that the picture holds the link
  const dir = tempDir('vq-host-qr-');
  try {
    const file = join(dir, 'link.png');
    writeFileSync(file, qrPng);
    assert.equal(execFileSync('zbarimg', ['--quiet', '--raw', file], { encoding: 'utf8' }).trim(), LINK);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  await fx.ready;
  host = await fx.host({ me: ME });
});

after(async () => assert.equal(await host?.quit(), 0, 'the host stops in order on /api/quit'));

// Chromium on Linux has no detector; make sure no other build lends one to this test
function noDetector() {
  delete window.BarcodeDetector;
}

/**
 * A page with no network beyond 127.0.0.1; hostCopy: what happens to the host's decoder
 * ('serve' it, 'abort' the request, answer with a 'tampered' copy, or 'hang' without an
 * answer). Records every script address the page asks for. clock: the page's timers only move
 * when the test moves them.
 */
async function offlinePage(base, { hostCopy = 'serve', clock = false } = {}) {
  const p = await fx.person({ base, me: ME, init: [[noDetector]], clock, open: false });
  const scripts = [];
  await p.context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (r) => {
    scripts.push(r.request().url());
    return r.abort('internetdisconnected');
  });
  await p.context.route(/^http:\/\/127\.0\.0\.1:\d+\/jsqr\.js/, (r) => {
    const { pathname, search } = new URL(r.request().url());
    scripts.push(pathname + search);
    if (hostCopy === 'abort') return r.abort('connectionrefused');
    if (hostCopy === 'tampered') return r.fulfill({ status: 200, contentType: 'text/javascript', body: TAMPERED });
    if (hostCopy === 'hang') return undefined; // neither loads nor fails
    return r.continue();
  });
  const page = await p.open();
  await page.waitForFunction(() => document.querySelector('#emptyJoin'));
  return {
    page,
    scripts,
    async close() {
      assert.equal(await page.evaluate(() => window.__tampered), undefined, 'a copy failing the integrity check ran');
      await p.close();
    },
  };
}

const note = (page, text) => page.locator('#modal .scan-note', { hasText: text });

async function choosePicture(page, buffer, name = 'link.png') {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Choose picture / gallery' }).click();
  await (await chooser).setFiles({ name, mimeType: 'image/png', buffer });
}

/**
 * Opens the join dialog, waits for the camera scan to report the missing reader, then chooses
 * the QR picture: it must try every source once more and end on the same note, never on "no
 * code". Gives the sources asked for on opening and for the picture.
 */
async function noReaderTwice(p) {
  const { page } = p;
  await page.click('#emptyJoin');
  await note(page, NO_READER).waitFor({ timeout: 15000 });
  assert.equal(await page.locator('#modal .scan-view.live').count(), 1, 'the camera is live');
  const opening = p.scripts.splice(0);
  await page.evaluate(() => {
    window.__notes = [];
    const el = document.querySelector('#modal .scan-note');
    new MutationObserver(() => window.__notes.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  await choosePicture(page, qrPng);
  await page.waitForFunction((t) => window.__notes.includes('Reading picture…') && window.__notes.at(-1) === t, NO_READER);
  const picture = p.scripts.splice(0);
  assert.equal(await page.evaluate((t) => window.__notes.includes(t), NO_CODE), false, 'never "no code"');
  assert.equal(await page.locator('#modal .scan-note.warn-text').count(), 1, 'shown as a warning');
  assert.deepEqual(await page.evaluate(() => [window.chats.length, typeof window.jsQR]), [0, 'undefined']);
  return { opening, picture };
}

// ---------------------------------------------------------------- under the host

test('under the desktop host a QR picture is read offline with the host’s own decoder', async () => {
  const p = await offlinePage(host.url('/'));
  const { page } = p;
  await page.click('#emptyJoin');
  await page.locator('#modal h2', { hasText: 'Join a chat' }).waitFor();
  await choosePicture(page, qrPng);
  await page.waitForFunction((s) => window.active?.chat.secret === s, SECRET, { timeout: 15000 });
  assert.equal(await page.locator('#modal').isHidden(), true, 'the dialog closed');
  assert.deepEqual(await page.evaluate(() => window.chats.map((c) => [c.secret, c.name])), [[SECRET, 'Velquin chat']]);
  assert.deepEqual(p.scripts, [JSQR_HOST_PATH], 'only the host was asked, once');
  assert.equal(await page.evaluate(() => typeof window.jsQR), 'function');
  await p.close();
});

test('when the host’s copy fails or is changed and there is no network, the camera and the picture say the reader could not be loaded', async () => {
  for (const hostCopy of ['abort', 'tampered']) {
    const p = await offlinePage(host.url('/'), { hostCopy });
    const { opening, picture } = await noReaderTwice(p);
    const round = [JSQR_HOST_PATH, ...JSQR_URLS];
    assert.deepEqual(opening, round, `${hostCopy}: the host first, then every network address`);
    assert.deepEqual(picture, round, `${hostCopy}: one round for the picture, not one per size`);
    await p.close();
  }
});

test('a source that neither loads nor fails is given up after a while, and the next ones are tried', async () => {
  const p = await offlinePage(host.url('/'), { hostCopy: 'hang', clock: true });
  const { page } = p;
  await page.click('#emptyJoin');
  await waitFor(() => p.scripts.length > 0, { what: 'the host copy to be asked for' });
  await page.clock.runFor(2000);
  assert.deepEqual(p.scripts, [JSQR_HOST_PATH], 'still waiting for the host');
  await page.clock.runFor(8000);
  await note(page, NO_READER).waitFor({ timeout: 15000 });
  assert.deepEqual(p.scripts, [JSQR_HOST_PATH, ...JSQR_URLS]);
  await p.close();
});

// ---------------------------------------------------------------- in a browser

test('in a browser without the host, offline, the page never asks for a host copy and says the reader could not be loaded', async () => {
  const p = await offlinePage(fx.base);
  const { opening, picture } = await noReaderTwice(p);
  assert.deepEqual(opening, [...JSQR_URLS]);
  assert.deepEqual(picture, [...JSQR_URLS]);
  await p.close();
});

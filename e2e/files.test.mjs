// Files between two people in real headless Chromium through three real Aedes brokers on
// loopback: pictures and videos drawn inside their bubbles and opened in the viewer, the
// inline limit to the byte, the safe handing out and saving of a hostile file, refusals, and
// files kept across a reload.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fixtures, profile } from './fixtures.mjs';

const SECRET = 'FilesTestChatSecret_0001';
const WAIT = { timeout: 20000 };

const fx = fixtures({ brokers: 3, media: true });
let ann, bob;


before(async () => {
  await fx.ready;
  ann = await person('Ann', 'annAAAA1');
  bob = await person('Bob', 'bobBBBB1');
  await bob.page.waitForFunction((s) => window.rooms.get(s).members.get('annAAAA1')?.online, SECRET, WAIT);
});

after(() => {
  for (const p of [ann, bob]) if (p) assert.deepEqual(p.errors, [], p.name + "'s page threw");
});

async function person(name, id) {
  const p = await fx.person({
    me: profile(id, name),
    chats: [{ secret: SECRET, name: 'Trip', created: 1 }],
    settled: false,
    items: { 'vq.nameAsked': '1' },
    ice: { iceServers: [] },
    context: { acceptDownloads: true },
  });
  await ready(p.page);
  return p;
}

async function ready(page) {
  await page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', SECRET, WAIT);
  await page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), SECRET);
}

// ---------------------------------------------------------------- in the page

/** Sends files made in the page; each spec is { name, type, kind?, make }. Gives the new message ids. */
function sendMade({ secret, specs }) {
  const room = window.rooms.get(secret);
  const made = {
    // a 320 × 200 picture with a diagonal, as PNG
    png: () =>
      new Promise((r) => {
        const c = document.createElement('canvas');
        c.width = 320;
        c.height = 200;
        const g = c.getContext('2d');
        g.fillStyle = '#2a7';
        g.fillRect(0, 0, 320, 200);
        g.strokeStyle = '#fff';
        g.lineWidth = 12;
        g.beginPath();
        g.moveTo(0, 0);
        g.lineTo(320, 200);
        g.stroke();
        c.toBlob(r, 'image/png');
      }),
    // a second of a drawn canvas, recorded as WebM
    webm: () =>
      new Promise((r) => {
        const c = document.createElement('canvas');
        c.width = 160;
        c.height = 120;
        const g = c.getContext('2d');
        const rec = new MediaRecorder(c.captureStream(10), { mimeType: 'video/webm' });
        const parts = [];
        rec.ondataavailable = (e) => parts.push(e.data);
        rec.onstop = () => r(new Blob(parts, { type: 'video/webm' }));
        let i = 0;
        const t = setInterval(() => {
          g.fillStyle = i++ % 2 ? '#c33' : '#33c';
          g.fillRect(0, 0, 160, 120);
        }, 50);
        rec.start();
        setTimeout(() => {
          clearInterval(t);
          rec.stop();
        }, 1000);
      }),
    html: () => new Blob(['<script>alert(1)</script>'], { type: 'text/html' }),
    svg: () => new Blob(['<svg xmlns="http://www.w3.org/2000/svg"/>'], { type: 'image/svg+xml' }),
  };
  return (async () => {
    const mids = [];
    for (const s of specs) {
      let blob;
      if (s.bytes) {
        // deterministic bytes of the given length
        const b = new Uint8Array(s.bytes);
        for (let i = 0; i < b.length; i++) b[i] = (i * 131 + (i >> 8)) & 255;
        blob = new Blob([b], { type: s.type });
      } else blob = await made[s.make]();
      const m = await window.vqHooks.sendBlob(room, blob, s.name, s.kind, s.dur);
      mids.push(m.mid);
    }
    return mids;
  })();
}

/** The received message's attachment as plain fields, once it has bytes (or as it is, when `any`). */
async function received(p, mid, any = false) {
  const h = await p.page.waitForFunction(
    ([s, id, anyState]) => {
      const m = window.rooms.get(s).byId.get(id);
      const a = m && m.att;
      if (!a || (!anyState && a.state !== 'done')) return false;
      return { kind: a.kind, name: a.name, mime: a.mime, size: a.size, dur: a.dur, state: a.state, p2p: a.p2p || '', type: a.blob ? a.blob.type : '' };
    },
    [SECRET, mid, any],
    WAIT,
  );
  return h.jsonValue();
}

const sha = (p, mid) =>
  p.page.evaluate(async ([s, id]) => {
    const a = window.rooms.get(s).byId.get(id).att;
    const d = new Uint8Array(await crypto.subtle.digest('SHA-256', await a.blob.arrayBuffer()));
    return [...d].map((x) => x.toString(16).padStart(2, '0')).join('');
  }, [SECRET, mid]);

const send = (p, specs) => p.page.evaluate(sendMade, { secret: SECRET, specs });

const row = (p, mid) => p.page.locator(`[data-mid="${mid}"]`);

// ---------------------------------------------------------------- tests

test('a photo and a video show inside their bubbles; the photo opens in the viewer and stays after a reload', async () => {
  const [photo, video] = await send(ann, [
    { name: 'diagonal.png', make: 'png' },
    { name: 'clip.webm', make: 'webm' },
  ]);
  assert.deepEqual(await received(bob, photo), { kind: 'img', name: 'diagonal.png', mime: 'image/png', size: (await received(ann, photo)).size, dur: 0, state: 'done', p2p: '', type: 'image/png' });
  assert.equal((await received(bob, video)).kind, 'video');

  const img = row(bob, photo).locator('img.att-img');
  await img.waitFor(WAIT);
  await bob.page.waitForFunction((el) => el.complete && el.naturalWidth === 320 && el.naturalHeight === 200, await img.elementHandle());
  const player = row(bob, video).locator('video.att-video');
  await player.waitFor(WAIT);
  assert.equal(await player.getAttribute('preload'), 'metadata');
  await bob.page.waitForFunction((el) => el.readyState >= 1 && el.videoWidth === 160, await player.elementHandle(), WAIT);
  assert.equal(await row(bob, photo).getByRole('button', { name: 'Save' }).count(), 1);

  await img.click();
  const viewer = bob.page.getByRole('dialog', { name: 'diagonal.png' });
  await viewer.waitFor(WAIT);
  assert.deepEqual(await viewer.locator('.lb-bar button').allTextContents(), ['Save', 'Close']);
  await bob.page.keyboard.press('Escape');
  await viewer.waitFor({ state: 'detached' });
  await img.click();
  await viewer.locator('img').click({ position: { x: 5, y: 5 }, force: true });
  await viewer.waitFor({ state: 'detached' });

  const before = await sha(bob, photo);
  await bob.page.reload();
  await ready(bob.page);
  assert.equal((await received(bob, photo)).state, 'done');
  assert.equal(await sha(bob, photo), before);
  await row(bob, photo).locator('img.att-img').waitFor(WAIT);
});

test('hostile files: a web page is handed out as bytes and saved under a safe name; an SVG "photo" is a file', async () => {
  const [page, svg] = await send(ann, [
    { name: '..\\evil.html', make: 'html' },
    { name: 'x.svg', make: 'svg', kind: 'img' },
  ]);
  const got = await received(bob, page);
  assert.deepEqual([got.name, got.mime, got.kind, got.type], ['_evil.html', 'text/html', 'file', 'application/octet-stream']);
  const pic = await received(bob, svg);
  assert.deepEqual([pic.kind, pic.type], ['file', 'application/octet-stream']);
  assert.equal(await row(bob, svg).locator('img').count(), 0, 'no picture for an SVG');

  const [download] = await Promise.all([bob.page.waitForEvent('download'), row(bob, page).locator('.file-card').click()]);
  assert.equal(download.suggestedFilename(), '_evil.html');
  assert.equal(readFileSync(await download.path(), 'utf8'), '<script>alert(1)</script>');
  await bob.page.waitForFunction(() => window.__toasts.includes('Saving _evil.html'));
  assert.equal(await bob.page.evaluate(() => document.querySelectorAll('iframe, embed, object').length), 0);
});

test('921600 bytes ride inline, 921601 go device to device; both arrive byte-identical, and so does a 280 s voice message', async () => {
  const [inline, direct, voice] = await send(ann, [
    { name: 'at-limit.bin', type: 'application/octet-stream', bytes: 921600 },
    { name: 'one-more.bin', type: 'application/octet-stream', bytes: 921601 },
    // 280 s at the recorder's 32 kbit/s: past the inline limit
    { name: 'voice-message.webm', type: 'audio/webm', bytes: 280 * 4000, kind: 'voice', dur: 280 },
  ]);
  const a = await received(ann, direct);
  assert.ok(a.p2p, 'the sender announced a transfer id');
  assert.equal((await received(ann, inline)).p2p, '');
  const b1 = await received(bob, inline);
  assert.deepEqual([b1.size, b1.p2p], [921600, '']);
  const b2 = await received(bob, direct);
  assert.deepEqual([b2.size, b2.p2p], [921601, a.p2p]);
  assert.equal(await sha(bob, inline), await sha(ann, inline));
  assert.equal(await sha(bob, direct), await sha(ann, direct));
  const v = await received(bob, voice);
  assert.deepEqual([v.kind, v.size, v.dur, v.type, !!v.p2p], ['voice', 1120000, 280, 'audio/webm', true]);
  assert.equal(await sha(bob, voice), await sha(ann, voice));
  await row(bob, voice).getByRole('button', { name: 'Play voice message' }).waitFor(WAIT);
});

test('an empty file and one above the limit are refused with their texts, sending nothing', async () => {
  const out = await ann.page.evaluate(async (s) => {
    const room = window.rooms.get(s);
    const n = room.msgs.length;
    const r1 = await window.vqHooks.sendBlob(room, new Blob([]), 'empty.txt');
    // only the size is looked at before the refusal
    const r2 = await window.vqHooks.sendBlob(room, { size: 4294967297, type: '' }, 'huge.bin');
    return { r1: r1 ?? null, r2: r2 ?? null, added: room.msgs.length - n, toasts: window.__toasts.slice(-2) };
  }, SECRET);
  assert.deepEqual(out, { r1: null, r2: null, added: 0, toasts: ['That file is empty', 'Too large. The limit is 4.00 GB per file.'] });
});

test('pictures, files and cards look right in both schemes', { skip: !process.env.VQ_SHOTS }, async () => {
  for (const scheme of ['light', 'dark']) {
    await bob.page.emulateMedia({ colorScheme: scheme });
    await bob.page.screenshot({ path: `/tmp/shots/files-${scheme}.png` });
  }
});

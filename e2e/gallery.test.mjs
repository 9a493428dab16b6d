// The gallery of a chat's media, links and docs, Group info's strip, video links that play
// inside the chat, and three timeline touches, in real headless Chromium: two people share a
// chat through a real Aedes broker on loopback. The video players are pointed at a local
// server of their own (window.VQ_VIDEO) that records every request, so a test can tell that
// nothing is fetched before the user taps play. Screenshots go to /tmp/shots.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { shooter } from './helpers/shots.mjs';
import { fixtures, profile, servePage } from './fixtures.mjs';

const SECRET = 'GalleryTestChatSecret01';
const EMPTY = 'GalleryTestEmptyChat001';
const YT = 'dQw4w9WgXcQ';
const SHOTS = '/tmp/shots';
const WAIT = { timeout: 20000 };

const fx = fixtures({ brokers: 1 });
let mediaBase, ann, bob;
const hits = []; // every request the video server saw
let clip = null; // an MP4 recorded in Chromium, served as a direct video link

// another origin: the players' stand-in
function videoSite(req, res) {
  hits.push(req.url);
  const player = /^\/(yt|vm)\/([A-Za-z0-9_-]+)\?/.exec(req.url);
  if (player) {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(`<!doctype html><title>player</title><p id="p">player ${player[2]}</p>`);
  } else if (req.url === '/clip.mp4' && clip) {
    res.writeHead(200, { 'content-type': 'video/mp4', 'content-length': clip.length }).end(clip);
  } else res.writeHead(404).end();
  return true;
}

before(async () => {
  mediaBase = fx.track(await servePage({ handle: videoSite })).base;
  await fx.ready;
  clip = await recordClip();
  ann = await person('Ann', 'annAAAA1', '#e17076');
  bob = await person('Bob', 'bobBBBB1', '#5fb84a');
  await bob.page.waitForFunction((s) => window.rooms.get(s).members.get('annAAAA1')?.online, SECRET, WAIT);
});

after(() => {
  for (const p of [ann, bob]) if (p) assert.deepEqual(p.errors, [], p.name + "'s page threw");
});

/** A second of a drawn canvas, recorded by Chromium as MP4. */
async function recordClip() {
  const page = await fx.browser.newPage();
  await page.goto(fx.url('#'));
  const b64 = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const c = document.createElement('canvas');
        c.width = 320;
        c.height = 180;
        const g = c.getContext('2d');
        const type = MediaRecorder.isTypeSupported('video/mp4;codecs=avc1') ? 'video/mp4;codecs=avc1' : 'video/mp4';
        const rec = new MediaRecorder(c.captureStream(15), { mimeType: type });
        const parts = [];
        rec.ondataavailable = (e) => parts.push(e.data);
        rec.onstop = async () => {
          const bytes = new Uint8Array(await new Blob(parts).arrayBuffer());
          let s = '';
          for (const x of bytes) s += String.fromCharCode(x);
          resolve(btoa(s));
        };
        let i = 0;
        const t = setInterval(() => {
          g.fillStyle = i++ % 2 ? '#c33' : '#36c';
          g.fillRect(0, 0, 320, 180);
        }, 60);
        rec.start();
        setTimeout(() => {
          clearInterval(t);
          rec.stop();
        }, 1200);
      }),
  );
  await page.close();
  return Buffer.from(b64, 'base64');
}

async function person(name, id, color) {
  const chats = [{ secret: SECRET, name: 'Trip', created: 1 }];
  if (name === 'Ann') chats.push({ secret: EMPTY, name: 'Quiet', created: 2 });
  const p = await fx.person({
    me: profile(id, name, color),
    chats,
    globals: { VQ_VIDEO: { youtube: mediaBase + 'yt/', vimeo: mediaBase + 'vm/' } },
    context: { acceptDownloads: true, timezoneId: 'Europe/Berlin', locale: 'en-GB' },
  });
  await p.page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), SECRET);
  return p;
}

// ---------------------------------------------------------------- helpers

/** Sends files made in the page: { name, make: "png" | "webm", color? } or { name, type, bytes }. */
function sendFiles({ secret, specs }) {
  const room = window.rooms.get(secret);
  const png = (w, h, color) =>
    new Promise((r) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d');
      g.fillStyle = color;
      g.fillRect(0, 0, w, h);
      g.strokeStyle = '#fff';
      g.lineWidth = Math.max(2, w / 24);
      g.beginPath();
      g.moveTo(0, 0);
      g.lineTo(w, h);
      g.stroke();
      c.toBlob(r, 'image/png');
    });
  const webm = () =>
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
        g.fillStyle = i++ % 2 ? '#e8964a' : '#3fb5b8';
        g.fillRect(0, 0, 160, 120);
      }, 50);
      rec.start();
      setTimeout(() => {
        clearInterval(t);
        rec.stop();
      }, 1000);
    });
  return (async () => {
    const mids = [];
    for (const s of specs) {
      let blob;
      if (s.make === 'png') blob = await png(s.w || 320, s.h || 200, s.color || '#2a7');
      else if (s.make === 'webm') blob = await webm();
      else blob = new Blob([new Uint8Array(s.bytes).fill(37)], { type: s.type });
      mids.push((await window.vqHooks.sendBlob(room, blob, s.name)).mid);
    }
    return mids;
  })();
}

const send = (p, specs) => p.page.evaluate(sendFiles, { secret: SECRET, specs });

/** Waits until every named message has its bytes on this device. */
const arrived = (p, mids) =>
  p.page.waitForFunction(([s, ids]) => ids.every((id) => window.rooms.get(s).byId.get(id)?.att?.state === 'done'), [SECRET, mids], WAIT);

/** The newest row whose own text holds `text`. */
const row = (page, text) => page.locator('.msg-row').filter({ has: page.locator('.m-text').filter({ hasText: text }) }).last();

async function type(page, text) {
  await page.locator('#msgInput').fill(text);
  await page.locator('#msgInput').press('Enter');
}

async function openGallery(page) {
  await page.getByRole('button', { name: 'Chat menu' }).click();
  await page.getByRole('menuitem', { name: 'Media, links and docs' }).click();
  const dialog = page.getByRole('dialog', { name: 'Media, links and docs' });
  await dialog.waitFor(WAIT);
  return dialog;
}

/** Whether the element's middle is covered by nothing else (what a tap there would hit). */
const onTop = (loc) =>
  loc.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!hit && (el === hit || el.contains(hit));
  });

const shot = shooter(SHOTS);

// ---------------------------------------------------------------- tests

let photo, video, pdf;

test('photos, videos, files and links sort into the three tabs; a photo opens above the gallery, a video plays', async () => {
  [photo, video, pdf] = await send(ann, [
    { name: 'diagonal.png', make: 'png' },
    { name: 'clip.webm', make: 'webm' },
    { name: 'plan.pdf', type: 'application/pdf', bytes: 1536 },
  ]);
  await type(ann.page, 'Plan: https://example.org/trip and www.example.org.');
  await arrived(bob, [photo, video, pdf]);
  await row(bob.page, 'Plan:').waitFor(WAIT);

  const g = await openGallery(bob.page);
  const tabs = g.getByRole('tab');
  assert.deepEqual(await tabs.allTextContents(), ['Media2', 'Links2', 'Docs1']);
  assert.equal(await g.getByRole('tab', { name: 'Media' }).getAttribute('aria-selected'), 'true');

  // media: newest first, each tile with its picture made from the bytes on this device
  const tiles = g.locator('.gal-tile');
  assert.equal(await tiles.count(), 2);
  assert.match(await tiles.nth(0).getAttribute('aria-label'), /^Video clip\.webm, Today, \d\d:\d\d$/);
  assert.match(await tiles.nth(1).getAttribute('aria-label'), /^Photo diagonal\.png, Today/);
  await g.locator('.gal-tile img.gal-thumb').waitFor(WAIT);
  await bob.page.waitForFunction(() => {
    const v = document.querySelector('.gal-tile video.gal-thumb');
    return v && v.readyState >= 1 && v.videoWidth === 160;
  }, null, WAIT);

  // a photo opens in the viewer, above the gallery; Escape closes only the viewer
  await tiles.nth(1).click();
  const viewer = bob.page.getByRole('dialog', { name: 'diagonal.png' });
  await viewer.waitFor(WAIT);
  assert.equal(await onTop(viewer.getByRole('button', { name: 'Close' })), true);
  await bob.page.keyboard.press('Escape');
  await viewer.waitFor({ state: 'detached' });
  assert.equal(await g.isVisible(), true);

  // a video plays full screen
  await tiles.nth(0).click();
  const player = bob.page.getByRole('dialog', { name: 'clip.webm' });
  await player.waitFor(WAIT);
  await bob.page.waitForFunction(() => {
    const v = document.querySelector('.gal-vlayer video');
    return v && !v.paused && v.currentTime > 0;
  }, null, WAIT);
  assert.equal(await onTop(player.getByRole('button', { name: 'Close' })), true);
  await shot(bob.page, 'gallery-video-viewer.png');
  await player.getByRole('button', { name: 'Close' }).click();
  await player.waitFor({ state: 'detached' });
  assert.equal(await g.isVisible(), true);

  // links: every link of the texts, opening in a new tab without opener or referrer
  await g.getByRole('tab', { name: 'Links' }).click();
  const links = g.locator('.gal-row a');
  assert.deepEqual(
    await links.evaluateAll((as) => as.map((a) => [a.getAttribute('href'), a.target, a.rel, a.querySelector('.gal-url').textContent])),
    [
      ['https://example.org/trip', '_blank', 'noopener noreferrer', 'https://example.org/trip'],
      ['https://www.example.org', '_blank', 'noopener noreferrer', 'www.example.org'],
    ],
  );
  assert.match(await g.locator('.gal-row').first().locator('.gal-sub').textContent(), /^Ann · Today, \d\d:\d\d$/);

  // docs: the other files; a tap saves, like the file card in the chat
  await g.getByRole('tab', { name: 'Docs' }).click();
  const doc = g.locator('.gal-row');
  assert.equal(await doc.count(), 1);
  assert.deepEqual(await doc.locator('.gal-title, .gal-sub').allTextContents().then((t) => t.slice(0, 2)), ['plan.pdf', 'PDF · 1.5 KB']);
  const [download] = await Promise.all([bob.page.waitForEvent('download', WAIT), doc.locator('.gal-main').click()]);
  assert.equal(download.suggestedFilename(), 'plan.pdf');

  // "Show in chat" closes the gallery and flashes the message
  await doc.getByRole('button', { name: 'Show in chat' }).click();
  await g.waitFor({ state: 'detached' });
  await bob.page.locator(`[data-mid="${pdf}"].flash`).waitFor(WAIT);
});

test('a chat with nothing to show says so on every tab', async () => {
  await ann.page.evaluate((s) => window.vqHooks.galleryModal(window.rooms.get(s)), EMPTY);
  const g = ann.page.getByRole('dialog', { name: 'Media, links and docs' });
  const said = [];
  for (const tab of ['Media', 'Links', 'Docs']) {
    await g.getByRole('tab', { name: tab }).click();
    said.push(await g.locator('.gal-empty p').textContent());
  }
  assert.deepEqual(said, ['No photos or videos in this chat yet.', 'No links in this chat yet.', 'No files in this chat yet.']);
  await ann.page.keyboard.press('Escape');
  await g.waitFor({ state: 'detached' });
});

test('Group info shows the newest photos and videos; each opens, and the row still opens the gallery', async () => {
  await bob.page.locator('.chat-head-id').click();
  const info = bob.page.getByRole('dialog', { name: 'Group info' });
  await info.waitFor(WAIT);
  const strip = info.locator('.gal-strip .gal-tile');
  assert.equal(await strip.count(), 2);
  await info.locator('.gal-strip img.gal-thumb').waitFor(WAIT);
  await strip.filter({ has: bob.page.locator('img') }).click();
  const viewer = bob.page.getByRole('dialog', { name: 'diagonal.png' });
  await viewer.waitFor(WAIT);
  assert.equal(await onTop(viewer.getByRole('button', { name: 'Close' })), true);
  await shot(bob.page, 'gallery-info-viewer.png');
  await bob.page.keyboard.press('Escape');
  await viewer.waitFor({ state: 'detached' });
  await info.getByRole('button', { name: 'Media, links and docs' }).click();
  await bob.page.getByRole('dialog', { name: 'Media, links and docs' }).waitFor(WAIT);
  await bob.page.keyboard.press('Escape');
});

test('a YouTube link shows a card and loads nothing until play; then the privacy player plays, one player at a time', async () => {
  const clipUrl = mediaBase + 'clip.mp4';
  await type(ann.page, `Tonight https://www.youtube.com/watch?v=${YT}&t=1m5s`);
  await type(ann.page, 'Clip: ' + clipUrl);
  await type(ann.page, `Crafted https://www.youtube.com/watch?v=${YT}%22onload`);
  const yt = row(bob.page, 'Tonight');
  const direct = row(bob.page, 'Clip:');
  await row(bob.page, 'Crafted').waitFor(WAIT);

  // only drawn: no frame, no picture, no request to the video's site, on either side
  const play = yt.getByRole('button', { name: 'Play YouTube video: youtube.com' });
  await play.waitFor(WAIT);
  await row(ann.page, 'Tonight').locator('.vl').waitFor(WAIT);
  assert.equal(await bob.page.locator('iframe, .vl img, .vl video').count(), 0);
  assert.equal(await ann.page.locator('iframe, .vl img, .vl video').count(), 0);
  assert.equal(await row(bob.page, 'Crafted').locator('.vl').count(), 0);
  assert.deepEqual(hits, []);
  await shot(bob.page, 'gallery-video-card.png');

  await play.click();
  const frame = yt.locator('iframe.vl-frame');
  await frame.waitFor(WAIT);
  assert.deepEqual(await frame.evaluate((f) => [f.getAttribute('src'), f.getAttribute('allow'), f.sandbox.contains('allow-scripts'), f.sandbox.contains('allow-same-origin'), f.sandbox.contains('allow-top-navigation')]), [
    `${mediaBase}yt/${YT}?autoplay=1&rel=0&start=65`,
    'autoplay; fullscreen; picture-in-picture; encrypted-media',
    true,
    true,
    false,
  ]);
  assert.equal(await yt.frameLocator('iframe.vl-frame').locator('#p').textContent(), 'player ' + YT);
  assert.deepEqual(hits, [`/yt/${YT}?autoplay=1&rel=0&start=65`]);

  // the direct file plays in a video element; the YouTube player goes back to its card
  await direct.getByRole('button', { name: 'Play Video video: clip.mp4' }).click();
  const v = direct.locator('video.vl-video');
  await v.waitFor(WAIT);
  assert.equal(await v.getAttribute('src'), clipUrl);
  await bob.page.waitForFunction((el) => !el.paused && el.currentTime > 0, await v.elementHandle(), WAIT);
  assert.equal(await yt.locator('iframe').count(), 0);
  assert.equal(await play.isVisible(), true);
  await shot(bob.page, 'gallery-video-playing.png');

  // a reaction redraws the text block but keeps the player playing
  await ann.page.evaluate(([s, text]) => {
    const room = window.rooms.get(s);
    const m = room.msgs.findLast((x) => x.text === text);
    room.react(m.mid, '🔥');
  }, [SECRET, 'Clip: ' + clipUrl]);
  await direct.locator('.chip').waitFor(WAIT);
  assert.equal(await direct.locator('video.vl-video').count(), 1);
  assert.equal(await v.evaluate((el) => el.paused), false);
});

test('"www." addresses link, a reply to my own message quotes "You", and a lone 👍 shows larger', async () => {
  const www = row(bob.page, 'Plan:').locator('a', { hasText: 'www.example.org' });
  assert.deepEqual(await www.evaluate((a) => [a.getAttribute('href'), a.textContent, a.target, a.rel]), ['https://www.example.org', 'www.example.org', '_blank', 'noopener noreferrer']);

  await type(bob.page, 'Shall we leave at nine?');
  await row(bob.page, 'Shall we leave at nine?').locator('.bubble').click({ button: 'right' });
  await bob.page.getByRole('menuitem', { name: 'Reply', exact: true }).click();
  await type(bob.page, 'Or rather ten');
  const mine = row(bob.page, 'Or rather ten');
  await mine.waitFor(WAIT);
  assert.equal(await mine.locator('.quote-name').textContent(), 'You');
  const theirs = row(ann.page, 'Or rather ten');
  await theirs.waitFor(WAIT);
  assert.equal(await theirs.locator('.quote-name').textContent(), 'Bob');

  await type(ann.page, '👍');
  await type(ann.page, '👍 fine');
  await row(bob.page, '👍 fine').waitFor(WAIT);
  const big = bob.page.locator('.msg-row').filter({ has: bob.page.locator('.m-text').filter({ hasText: /^👍/ }) });
  const sizes = await big.evaluateAll((rows) =>
    rows.slice(-2).map((r) => {
      const b = r.querySelector('.bubble');
      return [b.classList.contains('emoji-only') && b.classList.contains('emoji-1'), parseFloat(getComputedStyle(r.querySelector('.m-text')).fontSize)];
    }),
  );
  assert.equal(sizes[0][0], true);
  assert.equal(sizes[1][0], false);
  assert.ok(Math.abs(sizes[0][1] / sizes[1][1] - 2.4) < 0.01, JSON.stringify(sizes));
});

test('a long gallery builds only the pictures that scroll into view', async () => {
  const colors = ['#e17076', '#e8964a', '#a695e7', '#5fb84a', '#3fb5b8', '#4a9bd8', '#ee7aae', '#d9a31f'];
  const many = await send(ann, Array.from({ length: 46 }, (_, i) => ({ name: `p${i}.png`, make: 'png', w: 48, h: 48, color: colors[i % 8] })));
  await arrived(bob, many);
  const g = await openGallery(bob.page);
  const tiles = g.locator('.gal-tile');
  assert.equal(await tiles.count(), 48);
  await g.locator('.gal-thumb').first().waitFor(WAIT);
  const filled = () => g.locator('.gal-tile .gal-thumb').count();
  const first = await filled();
  assert.ok(first > 0 && first < 48, 'filled at first: ' + first);
  assert.equal(await tiles.last().locator('.gal-thumb').count(), 0);
  await shot(bob.page, 'gallery-media-1280-light.png');
  await g.locator('.card-body').evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  await tiles.last().locator('.gal-thumb').waitFor(WAIT);
  assert.ok((await filled()) > first);
  await bob.page.keyboard.press('Escape');
});

test('screens at phone and desktop sizes, light and dark', async () => {
  const page = bob.page;
  for (const [w, hgt] of [[390, 844], [1280, 800]]) {
    await page.setViewportSize({ width: w, height: hgt });
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => {
        document.documentElement.dataset.theme = t;
      }, theme);
      await page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), SECRET);
      await row(page, 'Clip:').scrollIntoViewIfNeeded();
      await shot(page, `gallery-chat-${w}-${theme}.png`);
      await row(page, '👍 fine').scrollIntoViewIfNeeded();
      await shot(page, `gallery-chat-emoji-${w}-${theme}.png`);
      const g = await openGallery(page);
      await g.locator('.gal-thumb').first().waitFor(WAIT);
      await shot(page, `gallery-media-${w}-${theme}.png`);
      await g.getByRole('tab', { name: 'Links' }).click();
      await shot(page, `gallery-links-${w}-${theme}.png`);
      await g.getByRole('tab', { name: 'Docs' }).click();
      await shot(page, `gallery-docs-${w}-${theme}.png`);
      await page.keyboard.press('Escape');
      await page.locator('.chat-head-id').click();
      await page.getByRole('dialog', { name: 'Group info' }).locator('.gal-strip .gal-thumb').first().waitFor(WAIT);
      await shot(page, `gallery-info-${w}-${theme}.png`);
      await page.keyboard.press('Escape');
    }
  }
});

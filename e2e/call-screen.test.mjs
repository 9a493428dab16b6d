// The call screen in real headless Chromium: a call record with the fake camera, peers whose
// connections are real loopback RTCPeerConnection pairs inside the page, and the screen driven
// through the table the call engine uses. Layout switches, the pill, recordings that end up as
// downloads (also when the call ends mid-recording) and the "rec" signals around them.
// VQ_SHOTS=1 also saves screenshots of both looks to /tmp/shots.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fixtures, profile } from './fixtures.mjs';

const SECRET = 'CallScreenTestSecret_001';
const SHOTS = '/tmp/shots';
const PHONE = { width: 390, height: 844 };
const DESKTOP = { width: 1280, height: 800 };

const fx = fixtures({ brokers: 1, media: true });
// the saved recordings
const dir = mkdtempSync(join(tmpdir(), 'vq-call-screen-'));
after(() => rmSync(dir, { recursive: true, force: true }));

// ---------------------------------------------------------------- in the page

// Until the identity screens are part of the bundle, load the saved identity and chats the way
// the start sequence expects, so it builds the rooms itself.
function setUp() {
  let held;
  Object.defineProperty(window, 'vqHooks', {
    configurable: true,
    get: () => held,
    set: (v) => {
      held = v;
      if (!v.loadIdentity) {
        v.loadIdentity = () => {
          window.me = JSON.parse(localStorage.getItem('vq.me'));
          window.chats = JSON.parse(localStorage.getItem('vq.chats')) || [];
        };
      }
    },
  });
  // the intervals still running, to see that a call leaves none behind
  const live = new Set();
  const set = window.setInterval.bind(window);
  const clear = window.clearInterval.bind(window);
  window.setInterval = (...a) => {
    const id = set(...a);
    live.add(id);
    return id;
  };
  window.clearInterval = (id) => {
    live.delete(id);
    clear(id);
  };
  window.liveIntervals = () => live.size;
}

/** Makes the call record and shows it; gives nothing. Runs in the page. */
async function openCall({ secret, video }) {
  const V = window.vqCalls;
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: !!video });
  const c = V.newCall(window.rooms.get(secret), 'cid', { stream, video: !!video }, true, !!video);
  window.sent = [];
  V.actions.sendCall = (k, extra) => {
    window.sent.push([k, extra]);
    return true;
  };
  window.intervalsBefore = window.liveIntervals();
  V.cs.call = c;
  window.callRec = c;
  V.screen.showCall(c);
}

/** Adds n peers, each a real loopback connection sending the fake camera and microphone. */
async function addPeers({ n, camOff = [] }) {
  const V = window.vqCalls;
  const c = V.cs.call;
  const colors = ['#e17076', '#e8964a', '#a695e7', '#5fb84a', '#3fb5b8', '#4a9bd8', '#ee7aae', '#d9a31f'];
  const names = ['Bo', 'Cleo', 'Dev', 'Esme', 'Finn', 'Gus', 'Hana', 'Ivo', 'Juno', 'Kai', 'Lena'];
  const src = c.local;
  const start = c.peers.size;
  for (let i = start; i < start + n; i++) {
    const mine = new RTCPeerConnection();
    const theirs = new RTCPeerConnection();
    mine.onicecandidate = (e) => e.candidate && theirs.addIceCandidate(e.candidate);
    theirs.onicecandidate = (e) => e.candidate && mine.addIceCandidate(e.candidate);
    const s = src.clone();
    for (const t of s.getTracks()) theirs.addTrack(t, s);
    const p = { id: 'peer' + String(i).padStart(2, '0'), name: names[i % names.length], color: colors[i % colors.length], pc: mine, connected: false, far: theirs };
    c.peers.set(p.id, p);
    V.screen.makeTile(c, p);
    mine.ontrack = (e) => {
      const st = e.streams[0] || new MediaStream([e.track]);
      if (e.track.kind === 'video') p.v.srcObject = st;
      else p.au.srcObject = st;
    };
    mine.onconnectionstatechange = () => {
      if (mine.connectionState !== 'connected') return;
      p.connected = true;
      if (!c.t0) {
        c.t0 = Date.now();
        c.everConnected = true;
      }
      V.screen.setWaiting(c, p, false);
    };
    const offer = await theirs.createOffer();
    await theirs.setLocalDescription(offer);
    await mine.setRemoteDescription(offer);
    const answer = await mine.createAnswer();
    await mine.setLocalDescription(answer);
    await theirs.setRemoteDescription(answer);
    if (camOff.includes(i)) V.screen.setCamOff(c, p, true);
  }
  V.screen.layoutGrid(c);
}

const state = () => {
  const root = window.vqCalls.screen.root();
  if (!root) return null;
  const q = (s) => root.querySelector(s);
  const vis = (el) => !!el && !el.hidden && getComputedStyle(el).display !== 'none';
  return {
    mode: ['one', 'grid', 'spot'].find((m) => root.classList.contains('m-' + m)),
    pages: [...root.querySelectorAll('.c3-page')].map((pg) => pg.children.length),
    dots: vis(q('.c3-dots')) ? q('.c3-dots').children.length : 0,
    big: [...q('.c3-big').children].map((t) => t.dataset.id),
    strip: q('.c3-strip').children.length,
    layoutBtn: vis(q('.c3-tright [title="Show everyone (grid)"], .c3-tright [title="Spotlight: one person big"]'))
      ? q('.c3-tright [title="Show everyone (grid)"], .c3-tright [title="Spotlight: one person big"]').title
      : '',
    title: q('.c3-ttl').textContent,
    min: root.classList.contains('min'),
    unpin: vis(q('.c3-tile.big .c3-unpin')),
  };
};

// ---------------------------------------------------------------- Node side

async function open(viewport, colorScheme = 'light') {
  const p = await fx.person({
    me: profile('meAAAAAA', 'Ann', '#4a9bd8'),
    chats: [{ secret: SECRET, name: 'Trip', created: 1 }],
    items: { 'vq.callTip': 'true' },
    settled: false,
    context: { viewport, colorScheme, acceptDownloads: true, reducedMotion: 'reduce' },
    init: [[setUp]],
    online: false,
  });
  await p.page.waitForFunction((s) => !!window.rooms && !!window.rooms.get(s) && !!window.vqCalls, SECRET);
  return p;
}

async function call(page, { video = true, n = 0, camOff = [] } = {}) {
  await page.evaluate(openCall, { secret: SECRET, video });
  if (n) await page.evaluate(addPeers, { n, camOff });
}

/**
 * A click on a control as a user makes it: the pointer moves first, which brings idle controls
 * back. A busy machine may take longer than the idle time between the move and the click: then
 * the controls faded again, and the user would move the pointer again.
 */
async function press(page, selector) {
  for (let tries = 1; ; tries++) {
    await page.mouse.move(3, 300);
    await page.mouse.move(4, 302);
    try {
      await page.click(selector, { timeout: 5000 });
      return;
    } catch (e) {
      const faded = await page.evaluate(() => !!document.querySelector('.c3.idle'));
      if (!faded || tries === 4) throw e;
    }
  }
}

const connected = (page) =>
  page.waitForFunction(() => {
    const c = window.vqCalls.cs.call;
    const video = c.local.getVideoTracks().length > 0;
    return [...c.peers.values()].every((p) => p.connected && p.au.srcObject && (!video || p.v.videoWidth > 0));
  });

test('ten peers on a wide window: spotlight in auto, grid gives two pages with dots, pin and unpin', async () => {
  const ann = await open(DESKTOP);
  const { page } = ann;
  await call(page, { n: 10 });
  let s = await page.evaluate(state);
  assert.equal(s.mode, 'spot');
  assert.equal(s.big.length, 1);
  assert.equal(s.strip, 9);
  assert.equal(s.layoutBtn, 'Show everyone (grid)');
  assert.equal(s.title, 'Trip', 'with several peers the header shows the chat');

  await press(page, '.c3-tright [title="Show everyone (grid)"]');
  s = await page.evaluate(state);
  assert.equal(s.mode, 'grid');
  assert.deepEqual(s.pages, [9, 1]);
  assert.equal(s.dots, 2);
  assert.equal(s.layoutBtn, 'Spotlight: one person big');

  // a tap on a person pins them big; Unpin goes back to the grid chosen before
  await page.click('.c3-page [data-id="peer04"]');
  await page.waitForFunction(() => document.querySelector('.c3').classList.contains('m-spot'));
  s = await page.evaluate(state);
  assert.deepEqual(s.big, ['peer04']);
  assert.ok(s.unpin);
  await press(page, '.c3-tile.big .c3-unpin');
  s = await page.evaluate(state);
  assert.equal(s.mode, 'grid');
  assert.deepEqual(s.pages, [9, 1]);

  // the same ten on a phone: six to a page
  await page.setViewportSize(PHONE);
  await page.waitForFunction(() => document.querySelectorAll('.c3-page').length === 2 && document.querySelector('.c3-page').children.length === 6);
  await ann.close();
});

test('one peer fills the screen with the self view in a corner; a peer leaving and joining re-lays', async () => {
  const ann = await open(PHONE);
  const { page } = ann;
  await call(page, { n: 1 });
  let s = await page.evaluate(state);
  assert.equal(s.mode, 'one');
  assert.equal(s.layoutBtn, '', 'no layout button with one peer');
  assert.equal(s.title, 'Bo', 'one peer: the header shows their name');
  await connected(page);
  // the self view sits in the bottom right corner by default, 12 px from the side
  const box = await page.locator('.c3-self').boundingBox();
  assert.ok(Math.abs(box.x + box.width - (PHONE.width - 12)) <= 1, JSON.stringify(box));
  assert.ok(box.y + box.height <= PHONE.height - 118 + 1);

  await page.evaluate(addPeers, { n: 2 });
  s = await page.evaluate(state);
  assert.equal(s.mode, 'grid');
  assert.deepEqual(s.pages, [3]);
  assert.equal(s.title, 'Trip');
  await page.evaluate(() => {
    const c = window.vqCalls.cs.call;
    for (const id of ['peer01', 'peer02']) {
      const p = c.peers.get(id);
      c.peers.delete(id);
      window.vqCalls.screen.removeTile(c, p);
    }
  });
  s = await page.evaluate(state);
  assert.equal(s.mode, 'one');
  assert.equal(s.title, 'Bo');
  await ann.close();
});

test('minimised to a pill that shows the name and time, restored by a tap or the keyboard', async () => {
  const ann = await open(PHONE);
  const { page } = ann;
  await call(page, { n: 1 });
  await connected(page);
  await press(page, '.c3-top [title="Minimise"]');
  assert.ok((await page.evaluate(state)).min);
  const pill = page.locator('.c3-pill');
  await pill.waitFor();
  assert.match(await pill.textContent(), /^Bo · \d+:\d\d · tap to return$/);
  await pill.click();
  assert.equal(await pill.count(), 0);
  assert.equal((await page.evaluate(state)).min, false);

  await press(page, '.c3-top [title="Minimise"]');
  await pill.focus();
  await page.keyboard.press('Enter');
  assert.equal(await pill.count(), 0);
  assert.equal((await page.evaluate(state)).min, false);
  await ann.close();
});

async function startRecording(page) {
  await press(page, '.c3-ctl [title="More"]');
  await page.click('.c3-sheet >> text=Record this call');
  await page.locator('.c3-rec').waitFor();
  // at least two chunks of a second each
  await page.waitForFunction(() => window.vqCalls.cs.call.rec.chunks.length >= 2, null, { timeout: 15000 });
}

test('a recording of a video call is saved as a file and announced on and off', async () => {
  const ann = await open(DESKTOP);
  const { page } = ann;
  await call(page, { n: 2, camOff: [1] });
  await connected(page);
  await startRecording(page);
  // told at once (and again every 10 s while it runs)
  const sentOn = await page.evaluate(() => window.sent);
  assert.ok(sentOn.length >= 1);
  for (const s of sentOn) assert.deepEqual(s, ['rec', { on: true, name: 'Ann' }]);

  const download = page.waitForEvent('download');
  await press(page, '.c3-rec [title="Stop recording and save"]');
  const file = await download;
  assert.match(file.suggestedFilename(), /^Video call recording \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d Trip\.(mp4|webm)$/);
  const path = join(dir, 'rec1');
  await file.saveAs(path);
  assert.ok(statSync(path).size > 1000, 'the file holds the recording');
  assert.deepEqual((await page.evaluate(() => window.sent)).at(-1), ['rec', { on: false, name: 'Ann' }]);
  assert.equal(await page.locator('.c3-rec').isVisible(), false);
  await ann.close();
});

test('a recording stopped by the call ending still saves, tells the others, and leaves no timer running', async () => {
  const ann = await open(PHONE);
  const { page } = ann;
  // the page's own start-up timers (the location clock starts 1.5 s in) are not the call's
  await page.waitForFunction(() => performance.now() > 3000);
  await call(page, { video: false, n: 1 });
  await connected(page);
  await startRecording(page);
  const download = page.waitForEvent('download');
  await page.evaluate(() => {
    const V = window.vqCalls;
    const c = V.cs.call;
    V.screen.recStop(c, true);
    V.cs.call = null;
    V.screen.hideCall(c);
  });
  const file = await download;
  assert.match(file.suggestedFilename(), /^Call recording \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d Trip\.(m4a|ogg|webm)$/);
  const path = join(dir, 'rec2');
  await file.saveAs(path);
  assert.ok(statSync(path).size > 500);
  assert.deepEqual((await page.evaluate(() => window.sent)).at(-1), ['rec', { on: false, name: 'Ann' }]);
  assert.equal(await page.evaluate(() => window.vqCalls.screen.root()), null);
  assert.equal(await page.locator('.c3').count(), 0);
  assert.equal(await page.evaluate(() => window.liveIntervals() - window.intervalsBefore), 0);
  await ann.close();
});

test('recording notices of others: one name, several names, cleared by "off"', async () => {
  const ann = await open(PHONE);
  const { page } = ann;
  await call(page, { n: 2 });
  const note = page.locator('.c3-recnote');
  await page.evaluate(() => window.vqCalls.screen.recNoteSet(window.vqCalls.cs.call, 'peer00', true, 'Bo'));
  assert.equal(await note.textContent(), 'Bo is recording this call');
  await page.evaluate(() => window.vqCalls.screen.recNoteSet(window.vqCalls.cs.call, 'peer01', true, 'Cleo'));
  assert.equal(await note.textContent(), 'Bo, Cleo are recording this call');
  await page.evaluate(() => {
    const c = window.vqCalls.cs.call;
    window.vqCalls.screen.recNoteSet(c, 'peer00', false);
    window.vqCalls.screen.recNoteSet(c, 'peer01', false);
  });
  assert.equal(await note.isVisible(), false);
  await ann.close();
});

test('screenshots of both looks', { skip: !process.env.VQ_SHOTS }, async () => {
  mkdirSync(SHOTS, { recursive: true });
  for (const [label, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
    for (const scheme of ['light', 'dark']) {
      for (const [look, n] of [['voice', 1], ['voice', 4], ['video', 1], ['video', 2], ['video', 4], ['video', 10]]) {
        const one = await open(viewport, scheme);
        const { page } = one;
        await call(page, { video: look === 'video', n, camOff: n >= 4 ? [2] : [] });
        await connected(page);
        await page.evaluate(() => {
          const c = window.vqCalls.cs.call;
          window.vqCalls.screen.setStatus(c, '1:23' + (c.peers.size > 1 ? ' · ' + (c.peers.size + 1) + ' people' : ''));
          window.vqCalls.screen.setSignal(c, 3, false);
        });
        if (n === 2) await page.evaluate(() => window.vqCalls.screen.recNoteSet(window.vqCalls.cs.call, 'peer01', true, 'Cleo'));
        await page.waitForTimeout(400);
        await page.screenshot({ path: `${SHOTS}/call-${label}-${scheme}-${look}-${n}.png` });
        if (n === 4 && look === 'video') {
          await press(page, '.c3-ctl [title="More"]');
          await page.waitForTimeout(300);
          await page.screenshot({ path: `${SHOTS}/call-${label}-${scheme}-sheet.png` });
          await page.click('.c3-sheet >> text=Record this call');
          await page.locator('.c3-rec').waitFor();
          await press(page, '.c3-top [title="Minimise"]');
          await page.waitForTimeout(400);
          await page.screenshot({ path: `${SHOTS}/call-${label}-${scheme}-pill.png` });
        }
        await one.close({ check: false });
      }
    }
  }
});

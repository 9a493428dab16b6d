// The composer's camera and sticker maker in real headless Chromium, between two people in one
// chat through a real Aedes broker on loopback. Chromium's fake camera and microphone stand in
// for the devices. The fake permission prompt is left out on purpose: it would accept every
// request, and a refused camera must be a real refusal; each context is granted (or not) the
// camera itself. Screenshots of the camera go to /tmp/shots-camera.

import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { png } from './helpers/png.mjs';
import { shooter } from './helpers/shots.mjs';
import { fixtures, profile, untilIn } from './fixtures.mjs';

const SECRET = 'CameraTestChatSecret0001';
const SHOTS = '/tmp/shots-camera';
const WAIT = { timeout: 15000 };
const REFUSED = 'Allow the camera for Velquin, then try again';
const UNAVAILABLE = 'Camera not available';
const NO_STICKER = 'Could not make a sticker from that picture';

// fake devices without the fake prompt
const fx = fixtures({ brokers: 1, args: ['--use-fake-device-for-media-stream'] });
let ann, bob;

before(async () => {
  ann = await person('Ann', 'annAAAA1', '#e17076');
  bob = await person('Bob', 'bobBBBB1', '#5fb84a');
  await bob.page.waitForFunction((s) => window.rooms.get(s).members.get('annAAAA1')?.online, SECRET, WAIT);
});

after(() => {
  for (const p of [ann, bob]) if (p) assert.deepEqual(p.errors, [], p.name + ' had page errors');
});

// a failed test must not leave its camera over the next test's composer
afterEach(async () => {
  if (ann && (await ann.page.locator('.cam').count())) await ann.page.keyboard.press('Escape');
});

// ---------------------------------------------------------------- people

function setUp({ noMedia, videoFails, noRecorder }) {
  if (noRecorder) delete window.MediaRecorder;
  if (noMedia) {
    // a browser without media capture
    Object.defineProperty(Navigator.prototype, 'mediaDevices', { get: () => undefined, configurable: true });
    return;
  }
  // every stream the page opens, to see that each is released again
  const md = navigator.mediaDevices;
  const real = md.getUserMedia.bind(md);
  window.__streams = [];
  md.getUserMedia = async (c) => {
    if (videoFails && c && c.video) throw new DOMException('Could not start video source', videoFails);
    const s = await real(c);
    window.__streams.push(s);
    return s;
  };
}

/** A person in a browser context of their own with the shared chat open. */
async function person(name, id, color, { camera = true, noMedia = false, videoFails = '', noRecorder = false, context = {} } = {}) {
  const p = await fx.person({
    me: profile(id, name, color),
    chats: [{ secret: SECRET, name: 'Snapshots', created: 1 }],
    context: { locale: 'en-GB', ...context },
    permissions: camera ? ['camera', 'microphone'] : undefined,
    init: [[setUp, { noMedia, videoFails, noRecorder }]],
    timeout: WAIT.timeout,
  });
  await p.page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), SECRET);
  return p;
}

const shot = shooter(SHOTS);

/** Picks an entry of the real attach menu. */
async function attach(page, label) {
  await page.getByRole('button', { name: 'Attach' }).click();
  await page.getByRole('menuitem', { name: label }).click();
}

/** Opens the camera through the attach menu and waits until it can take a picture. */
async function openCamera(page) {
  await attach(page, 'Camera');
  await page.getByRole('dialog', { name: 'Camera' }).waitFor();
  await page.waitForFunction(() => !document.querySelector('.cam-shutter').disabled, null, WAIT);
}

const camState = (page) =>
  page.evaluate(() => {
    const cam = document.querySelector('.cam');
    if (!cam) return null;
    const q = (s) => cam.querySelector(s);
    return {
      shutter: q('.cam-shutter').getAttribute('aria-label'),
      shutterOff: q('.cam-shutter').disabled,
      modes: [...cam.querySelectorAll('.cam-mode')].map((b) => b.textContent + (b.getAttribute('aria-pressed') === 'true' ? '*' : '') + (b.disabled ? ' off' : '')),
      flipOff: q('.cam-flip').disabled,
      clock: q('.cam-clock').hidden ? null : q('.cam-clock').textContent,
      review: !q('.cam-review').hidden,
    };
  });

/** Whether every stream the page opened has been stopped. */
const allReleased = (page) => page.evaluate(() => window.__streams.every((s) => s.getTracks().every((t) => t.readyState === 'ended')));

/** The newest message of `page` that is not among `known` and matches the kind, as plain data once its bytes are there. */
function newFile(page, known, kind) {
  return untilIn(page, async ([s, old, k]) => {
    const m = window.rooms.get(s).msgs.findLast((x) => x.att?.kind === k && !old.includes(x.mid));
    if (!m || m.att.state !== 'done' || !m.att.blob) return false;
    const bytes = new Uint8Array(await m.att.blob.arrayBuffer());
    const out = { mid: m.mid, name: m.att.name, mime: m.att.mime, size: m.att.size, blobSize: bytes.length, head: [...bytes.slice(0, 4)], card: m.card, mine: !!m.mine };
    if (k === 'img') {
      const bmp = await createImageBitmap(m.att.blob);
      out.w = bmp.width;
      out.h = bmp.height;
      if (m.card?.type === 'sticker') {
        // the alpha of the four corners and the colour of the middle
        const c = new OffscreenCanvas(bmp.width, bmp.height);
        const g = c.getContext('2d');
        g.drawImage(bmp, 0, 0);
        const px = (x, y) => [...g.getImageData(x, y, 1, 1).data];
        out.corners = [px(0, 0), px(bmp.width - 1, 0), px(0, bmp.height - 1), px(bmp.width - 1, bmp.height - 1)].map((p) => p[3]);
        out.middle = px(bmp.width >> 1, bmp.height >> 1);
      }
    }
    return out;
  }, [SECRET, known, kind]);
}

/** The ids of the chat's messages on that page (only its own with `mine`). */
const mids = (page, mine = false) =>
  page.evaluate(([s, mine]) => window.rooms.get(s).msgs.filter((m) => !mine || m.mine).map((m) => m.mid), [SECRET, mine]);

// ---------------------------------------------------------------- pictures

// a wide red picture with a white stripe: 300 × 150, fully opaque
const WIDE = png(300, 150, (x) => (x >= 140 && x < 160 ? [255, 255, 255, 255] : [220, 30, 40, 255]));

// ---------------------------------------------------------------- photo

test('a photo: from the attach menu, the shutter, the review, and a full-size JPEG at the other side', async () => {
  const { page } = ann;
  const known = await mids(bob.page);
  await openCamera(page);
  assert.deepEqual(await camState(page), {
    shutter: 'Take photo', shutterOff: false, modes: ['PHOTO*', 'VIDEO'], flipOff: false, clock: null, review: false,
  });
  assert.equal(await page.getByRole('button', { name: 'Close camera' }).isVisible(), true);
  assert.equal(await page.getByTitle('Switch camera').isVisible(), true);
  const size = await page.evaluate(() => {
    const v = document.querySelector('.cam-live');
    return { w: v.videoWidth, h: v.videoHeight };
  });
  assert.deepEqual(size, { w: 1920, h: 1080 }, 'the camera gives the full HD asked for');
  await shot(page, 'camera-photo-desktop.png');

  // switching asks for the front camera, shown mirrored, and back again
  await page.getByRole('button', { name: 'Switch camera' }).click();
  await page.waitForFunction(() => document.querySelector('.cam-live.mirror') && !document.querySelector('.cam-shutter').disabled, null, WAIT);
  await page.getByRole('button', { name: 'Switch camera' }).click();
  await page.waitForFunction(() => !document.querySelector('.cam-live.mirror') && !document.querySelector('.cam-shutter').disabled, null, WAIT);

  // a photo, retaken, then sent
  await page.getByRole('button', { name: 'Take photo' }).click();
  await page.locator('.cam-shot img').waitFor();
  assert.equal((await camState(page)).review, true);
  assert.equal(await allReleased(page), true, 'the camera is off during the review');
  await page.getByRole('button', { name: 'Retake' }).click();
  await page.waitForFunction(() => !document.querySelector('.cam-shutter').disabled, null, WAIT);
  assert.equal(await page.locator('.cam-shot img').count(), 0);
  await page.getByRole('button', { name: 'Take photo' }).click();
  await page.locator('.cam-shot img').waitFor();
  await page.waitForFunction(() => document.querySelector('.cam-shot img').complete);
  await shot(page, 'camera-photo-review-desktop.png');
  await page.getByRole('button', { name: 'Send' }).click();
  assert.equal(await page.locator('.cam').count(), 0, 'the camera closed');
  assert.equal(await allReleased(page), true);

  const got = await newFile(bob.page, known, 'img');
  assert.match(got.name, /^IMG_\d{8}_\d{6}\.jpg$/);
  assert.equal(got.mime, 'image/jpeg');
  assert.deepEqual(got.head.slice(0, 3), [0xff, 0xd8, 0xff]);
  assert.equal(got.blobSize, got.size);
  assert.deepEqual({ w: got.w, h: got.h }, size);
  assert.equal(got.card, null);
  // named after the local time it was taken: within the minutes this test runs
  const stamp = got.name.slice(4, 19);
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  assert.equal(stamp.slice(0, 8), `${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(now.getDate())}`);
  const own = await newFile(page, known, 'img');
  assert.equal(own.name, got.name);
  console.log(`# photo: ${got.name}, ${got.w} × ${got.h}, ${got.size} bytes`);
});

// ---------------------------------------------------------------- video

test('a video: recording locks mode and camera, the review plays it, the other side gets it', async () => {
  const { page } = ann;
  const known = await mids(bob.page);
  await openCamera(page);
  await page.getByRole('button', { name: 'VIDEO', exact: true }).click();
  assert.deepEqual(await camState(page), {
    shutter: 'Record video', shutterOff: false, modes: ['PHOTO', 'VIDEO*'], flipOff: false, clock: null, review: false,
  });
  await page.getByRole('button', { name: 'Record video' }).click();
  await page.getByRole('button', { name: 'Stop recording' }).waitFor();
  assert.deepEqual(await camState(page), {
    shutter: 'Stop recording', shutterOff: false, modes: ['PHOTO off', 'VIDEO* off'], flipOff: true, clock: '0:00', review: false,
  });
  // a press on the locked controls changes nothing
  await page.getByRole('button', { name: 'PHOTO', exact: true }).click({ force: true });
  await page.getByRole('button', { name: 'Switch camera' }).click({ force: true });
  const during = await camState(page);
  assert.deepEqual(during.modes, ['PHOTO off', 'VIDEO* off']);
  assert.equal(during.shutter, 'Stop recording');
  assert.equal(await page.evaluate(() => window.__streams.filter((s) => s.getTracks().some((t) => t.readyState === 'live')).length), 2, 'camera and microphone');
  await page.waitForFunction(() => document.querySelector('.cam-clock').textContent === '0:02', null, WAIT);
  await shot(page, 'camera-recording-desktop.png');
  await page.getByRole('button', { name: 'Stop recording' }).click();

  // the review plays the video with controls
  const video = page.locator('.cam-shot video');
  await video.waitFor();
  assert.equal(await video.getAttribute('controls'), '');
  await page.waitForFunction(() => {
    const v = document.querySelector('.cam-shot video');
    return v && v.currentTime > 0.2 && v.videoWidth > 0;
  }, null, WAIT);
  assert.equal(await allReleased(page), true, 'camera and microphone are off during the review');
  await shot(page, 'camera-video-review-desktop.png');
  await page.getByRole('button', { name: 'Send' }).click();
  assert.equal(await page.locator('.cam').count(), 0);

  const got = await newFile(bob.page, known, 'video');
  assert.match(got.name, /^VID_\d{8}_\d{6}\.(webm|mp4)$/);
  assert.equal(got.mime, got.name.endsWith('.mp4') ? 'video/mp4' : 'video/webm');
  assert.ok(got.size > 1000, got.size + ' bytes');
  assert.equal(got.blobSize, got.size);
  console.log(`# video of about 2 s: ${got.name}, ${got.size} bytes`);
});

test('a video stops by itself at 180 s and waits in the review', async () => {
  const cat = await person('Cat', 'catCCCC1', '#a695e7');
  const { page } = cat;
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  // the pieces the recorder hands over
  await page.evaluate(() => {
    const Real = window.MediaRecorder;
    window.__pieces = 0;
    window.MediaRecorder = class extends Real {
      constructor(...args) {
        super(...args);
        this.addEventListener('dataavailable', (e) => e.data.size && window.__pieces++);
      }
    };
  });
  await openCamera(page);
  await page.getByRole('button', { name: 'VIDEO', exact: true }).click();
  await page.getByRole('button', { name: 'Record video' }).click();
  await untilIn(page, () => document.querySelector('.cam.recording'));
  // the page's clock is held but the camera's is not: the recorder takes real frames first,
  // or a busy machine stops it before the first frame and there is nothing to review
  await untilIn(page, () => window.__pieces > 0);
  await page.clock.runFor(179000);
  assert.equal((await camState(page)).clock, '2:59');
  assert.equal((await camState(page)).shutter, 'Stop recording', 'still recording');
  await page.clock.runFor(1000);
  await untilIn(page, () => document.querySelector('.cam-shot video'));
  assert.ok(await page.evaluate(() => window.__toasts.includes('Maximum length reached')));
  assert.equal((await camState(page)).review, true);
  assert.equal(await allReleased(page), true);
  // Escape closes the review without sending (the chat's history may still be arriving)
  const before = await mids(page, true);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.cam').count(), 0);
  await page.clock.resume();
  assert.deepEqual(await mids(page, true), before);
  await cat.close();
});

test('closing while recording drops the video and releases camera and microphone', async () => {
  const { page } = ann;
  const before = await mids(page);
  await openCamera(page);
  await page.getByRole('button', { name: 'VIDEO', exact: true }).click();
  await page.getByRole('button', { name: 'Record video' }).click();
  await page.waitForFunction(() => document.querySelector('.cam-clock').textContent === '0:01', null, WAIT);
  await page.getByRole('button', { name: 'Close camera' }).click();
  assert.equal(await page.locator('.cam').count(), 0);
  assert.equal(await allReleased(page), true);
  assert.deepEqual(await mids(page), before);
  // the next opening starts over in photo mode
  await openCamera(page);
  assert.deepEqual((await camState(page)).modes, ['PHOTO*', 'VIDEO']);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.cam').count(), 0);
  assert.equal(await allReleased(page), true);
});

test('without a media recorder, video says so and frees the microphone; photos still work', async () => {
  const fay = await person('Fay', 'fayFFFF1', '#e17076', { noRecorder: true });
  const { page } = fay;
  const known = await mids(bob.page);
  await openCamera(page);
  await page.getByRole('button', { name: 'VIDEO', exact: true }).click();
  await page.getByRole('button', { name: 'Record video' }).click();
  await page.waitForFunction(() => window.__toasts.includes('Video recording is not supported here'), null, WAIT);
  assert.deepEqual(await camState(page), {
    shutter: 'Record video', shutterOff: false, modes: ['PHOTO', 'VIDEO*'], flipOff: false, clock: null, review: false,
  });
  assert.equal(await page.evaluate(() => window.__streams.filter((s) => s.getAudioTracks().some((t) => t.readyState === 'live')).length), 0);
  await page.getByRole('button', { name: 'PHOTO', exact: true }).click();
  await page.getByRole('button', { name: 'Take photo' }).click();
  await page.getByRole('button', { name: 'Send' }).click();
  const got = await newFile(bob.page, known, 'img');
  assert.match(got.name, /^IMG_\d{8}_\d{6}\.jpg$/);
  assert.equal(await allReleased(page), true);
  await fay.close();
});

// ---------------------------------------------------------------- failures

const FAILURES = [
  { why: 'the camera is refused', opts: { camera: false }, text: REFUSED },
  { why: 'the camera cannot start', opts: { videoFails: 'NotReadableError' }, text: UNAVAILABLE },
  { why: 'there is no camera', opts: { videoFails: 'NotFoundError' }, text: UNAVAILABLE },
];

for (const f of FAILURES) {
  test(`when ${f.why} the camera closes with "${f.text}" and the composer stays usable`, async () => {
    const dan = await person('Dan', 'danDDDD1', '#3fb5b8', f.opts);
    const { page } = dan;
    await attach(page, 'Camera');
    await page.waitForFunction((t) => window.__toasts.includes(t), f.text, WAIT);
    await page.waitForFunction(() => !document.querySelector('.cam'), null, WAIT);
    assert.equal(await allReleased(page), true);
    // the composer still sends
    await page.locator('#msgInput').fill('Camera or not, hello');
    await page.keyboard.press('Enter');
    await bob.page.waitForFunction((s) => window.rooms.get(s).msgs.at(-1)?.text === 'Camera or not, hello', SECRET, WAIT);
    await dan.close();
  });
}

test('without camera access in the page, the system capture picker sends the photo taken', async () => {
  const eve = await person('Eve', 'eveEEEE1', '#e5a64f', { noMedia: true });
  const { page } = eve;
  const known = await mids(bob.page);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), attach(page, 'Camera')]);
  assert.equal(chooser.isMultiple(), false);
  const input = await chooser.element().evaluate((el) => ({ accept: el.accept, capture: el.getAttribute('capture') }));
  assert.deepEqual(input, { accept: 'image/*', capture: 'environment' });
  assert.equal(await page.locator('.cam').count(), 0);
  await chooser.setFiles({ name: 'photo-from-phone.png', mimeType: 'image/png', buffer: WIDE });
  const got = await newFile(bob.page, known, 'img');
  assert.deepEqual([got.name, got.mime, got.size, got.w, got.h], ['photo-from-phone.png', 'image/png', WIDE.length, 300, 150]);
  await eve.close();
});

// ---------------------------------------------------------------- stickers

// Pictures that make stickers: the middle pixel's colour shows the picture landed in the middle.
const STICKERS = [
  { what: 'a wide PNG', name: 'wide.png', mime: 'image/png', bytes: WIDE, middle: (r, g, b) => r > 200 && g > 200 && b > 200 },
  {
    what: 'a tall SVG',
    name: 'tall.svg',
    mime: 'image/svg+xml',
    bytes: Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="200"><rect width="100" height="200" fill="#1040e0"/></svg>'),
    middle: (r, g, b) => r < 60 && g < 100 && b > 180,
  },
];

for (const c of STICKERS) {
  test(`a sticker from ${c.what}: 512 × 512 WebP, transparent corners, the sticker card`, async () => {
    const { page } = ann;
    const known = await mids(bob.page);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), attach(page, 'Sticker')]);
    assert.equal(chooser.isMultiple(), false);
    assert.equal(await chooser.element().getAttribute('accept'), 'image/*');
    await chooser.setFiles({ name: c.name, mimeType: c.mime, buffer: c.bytes });
    const got = await newFile(bob.page, known, 'img');
    assert.equal(got.name, 'sticker.webp');
    assert.equal(got.mime, 'image/webp');
    assert.deepEqual(got.head, [0x52, 0x49, 0x46, 0x46], 'RIFF');
    assert.deepEqual(got.card, { type: 'sticker' });
    assert.deepEqual([got.w, got.h], [512, 512]);
    assert.deepEqual(got.corners, [0, 0, 0, 0]);
    assert.equal(got.middle[3], 255);
    assert.ok(c.middle(...got.middle), String(got.middle));
    // drawn as a sticker on both sides
    for (const p of [page, bob.page]) await p.locator(`[data-mid="${got.mid}"] .bubble.sticker img`).waitFor();
    await shot(page, `sticker-${c.name.replace('.', '-')}-desktop.png`);
  });
}

test('the sticker card goes with the sticker only', async () => {
  const { page } = ann;
  await page.locator('#msgInput').fill('after the sticker');
  await page.keyboard.press('Enter');
  await bob.page.waitForFunction((s) => window.rooms.get(s).msgs.at(-1)?.text === 'after the sticker', SECRET, WAIT);
  assert.equal(await bob.page.evaluate((s) => window.rooms.get(s).msgs.at(-1).card, SECRET), null);
});

// Damaged and foreign pictures, named as pictures: each ends in the toast, and nothing is sent.
const BROKEN = [
  { why: 'random bytes', name: 'noise.png', bytes: Buffer.from(Array.from({ length: 600 }, (_, i) => (i * 7919) % 251)) },
  { why: 'a PNG cut short', name: 'cut.png', bytes: WIDE.subarray(0, 60) },
  { why: 'text', name: 'notes.jpg', bytes: Buffer.from('this is not a picture at all') },
  { why: 'a PNG header only', name: 'head.png', bytes: WIDE.subarray(0, 8) },
  { why: 'nothing but transparency', name: 'clear.png', bytes: png(40, 20, () => [0, 0, 0, 0]) },
];

test('a picture that cannot be used gives the toast and sends nothing', async () => {
  const { page } = ann;
  const own = () => page.evaluate((s) => window.rooms.get(s).msgs.filter((m) => m.mine).map((m) => [m.mid, m.att?.name, m.text]), SECRET);
  const before = await own();
  for (const c of BROKEN) {
    await page.evaluate(() => (window.__toasts = []));
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), attach(page, 'Sticker')]);
    await chooser.setFiles({ name: c.name, mimeType: 'image/png', buffer: c.bytes });
    await page.waitForFunction((t) => window.__toasts.includes(t), NO_STICKER, WAIT);
  }
  assert.deepEqual(await own(), before);
});

test('the sticker maker takes any damaged picture without failing: a sticker or the toast', async () => {
  const { page } = ann;
  const result = await page.evaluate(async ([png64, s]) => {
    const room = window.rooms.get(s);
    // a JPEG (no checksums: damage often still decodes) and the PNG (checksummed), damaged the same way every run
    const c = new OffscreenCanvas(160, 90);
    const g = c.getContext('2d');
    g.fillStyle = '#2a8';
    g.fillRect(0, 0, 160, 90);
    g.fillStyle = '#fd3';
    g.fillRect(40, 20, 80, 50);
    const jpeg = new Uint8Array(await (await c.convertToBlob({ type: 'image/jpeg', quality: 0.8 })).arrayBuffer());
    const png = Uint8Array.from(atob(png64), (ch) => ch.charCodeAt(0));
    let seed = 12345;
    const rand = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32;
    let made = 0;
    let refused = 0;
    for (let i = 0; i < 60; i++) {
      const src = i % 2 ? png : jpeg;
      let b = src.slice();
      const hits = 1 + Math.floor(rand() * 8);
      for (let k = 0; k < hits; k++) b[Math.floor(rand() * b.length)] = Math.floor(rand() * 256);
      if (rand() < 0.2) b = b.slice(0, Math.floor(rand() * b.length));
      const count = room.msgs.length;
      window.__toasts = [];
      await window.vqHooks.stickerSend(new File([b], i % 2 ? 'fuzz.png' : 'fuzz.jpg', { type: i % 2 ? 'image/png' : 'image/jpeg' }));
      if (room.msgs.length === count + 1 && room.msgs.at(-1).card?.type === 'sticker') made++;
      else if (room.msgs.length === count && window.__toasts.at(-1) === 'Could not make a sticker from that picture') refused++;
    }
    return { made, refused };
  }, [WIDE.toString('base64'), SECRET]);
  assert.equal(result.made + result.refused, 60, JSON.stringify(result));
  console.log(`# damaged pictures: ${result.made} stickers, ${result.refused} refused`);
});

// ---------------------------------------------------------------- on a phone

test('on a phone: close top left, the shutter in the middle, the switch bottom right', async () => {
  const pia = await person('Pia', 'piaPPPP1', '#a695e7', {
    context: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true, colorScheme: 'dark' },
  });
  const { page } = pia;
  await openCamera(page);
  const box = (name) => page.getByRole('button', { name }).boundingBox();
  const [close, shutter, flip] = [await box('Close camera'), await box('Take photo'), await box('Switch camera')];
  assert.ok(close.x < 40 && close.y < 40, 'close top left');
  assert.ok(Math.abs(shutter.x + shutter.width / 2 - 195) <= 1 && shutter.y > 844 - 200, 'shutter at the foot, centred');
  assert.ok(shutter.width >= 72, 'a big shutter');
  assert.ok(flip.x + flip.width > 390 - 60 && Math.abs(flip.y + flip.height / 2 - (shutter.y + shutter.height / 2)) <= 1, 'switch bottom right, level with the shutter');
  await shot(page, 'camera-photo-phone.png');
  await page.getByRole('button', { name: 'VIDEO', exact: true }).click();
  await page.getByRole('button', { name: 'Record video' }).click();
  await page.waitForFunction(() => document.querySelector('.cam-clock').textContent === '0:01', null, WAIT);
  await shot(page, 'camera-recording-phone.png');
  await page.getByRole('button', { name: 'Stop recording' }).click();
  await page.waitForFunction(() => document.querySelector('.cam-shot video')?.currentTime > 0.2, null, WAIT);
  await shot(page, 'camera-video-review-phone.png');
  await page.getByRole('button', { name: 'Retake' }).click();
  await page.getByRole('button', { name: 'PHOTO', exact: true }).click();
  await page.waitForFunction(() => !document.querySelector('.cam-shutter').disabled, null, WAIT);
  await page.getByRole('button', { name: 'Take photo' }).click();
  await page.locator('.cam-shot img').waitFor();
  await shot(page, 'camera-photo-review-phone.png');
  await page.getByRole('button', { name: 'Close camera' }).click();
  assert.equal(await page.locator('.cam').count(), 0);
  assert.equal(await allReleased(page), true);
  await pia.close();
});

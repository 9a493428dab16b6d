// Identity, saved chats and joining, the chat list, the chat header and the menus, in real
// headless Chromium: two people in separate browser contexts through one loopback Aedes
// broker, the built page served from 127.0.0.1.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fixtures } from './fixtures.mjs';

const PHONE = { width: 390, height: 844 };
const DESKTOP = { width: 1280, height: 800 };
// Markup in names must arrive as text: no such element may ever exist in the page.
const EVIL_NAME = '<img src=x onerror=__pwned=1>'; // a name is at most 30 characters
const EVIL_CHAT = '<i>Trip</i><img src=y onerror=__pwned=2>'; // a chat name is at most 40

const hits = []; // paths the page asked the server for

// A script that claims to be the QR library; it does not match the published digest.
const TAMPERED = 'window.__tampered = true; window.jsQR = function () { return { data: "x" }; };';
// A 4 × 4 white PNG: a picture without any QR code.
const BLANK_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEklEQVR4nGP8//8/AxJgYkAFAD8+AwXN0mLxAAAAAElFTkSuQmCC',
  'base64',
);

const fx = fixtures({
  brokers: 1,
  media: true,
  pageOptions: {
    handle(req, res) {
      hits.push(req.url);
      if (req.url === '/lib/tampered.js') res.writeHead(200, { 'content-type': 'text/javascript' }).end(TAMPERED);
      else if (req.url.startsWith('/lib/')) res.writeHead(404).end();
      else return false;
      return true;
    },
  },
});

// ---------------------------------------------------------------- helpers

/** A person in a browser context of their own, the storage seeded once per tab. */
const person = ({ viewport = DESKTOP, items, jsqr, hash } = {}) =>
  fx.person({ context: { viewport }, items, once: 'tab', globals: jsqr ? { VQ_JSQR: jsqr } : {}, hash });

/** Closes a person; the page must never have thrown, nor run markup from a name as code. */
async function leave(p) {
  assert.equal(await p.page.evaluate(() => window.__pwned), undefined, 'markup ran as code');
  await p.close();
}

const dialogTitle = (page) => page.locator('#modal .card h2');
const toastText = (page) => page.locator('#toast.show');
const rowNamed = (page, name) => page.locator('#chatList .chat-row').filter({ has: page.locator('.chat-row-name', { hasText: name }) });
const online = (page, secret) => page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', secret, { timeout: 15000 });

async function chooseName(page, name) {
  await assert.doesNotReject(dialogTitle(page).filter({ hasText: 'Your profile' }).waitFor({ timeout: 5000 }));
  await page.locator('#modal input[aria-label="Your name"]').fill(name);
  await page.keyboard.press('Enter');
  await toastText(page).filter({ hasText: 'Saved' }).waitFor();
}

/** The labels of the popup menu's rows, in order. */
const menuLabels = (page) => page.$$eval('#menu:not([hidden]) .mi span', (els) => els.map((e) => e.textContent));

/** Decodes a QR canvas with an independent reader (zbar). */
async function readQr(page) {
  // big symbols are drawn one pixel per module; enlarged without smoothing, zbar reads them
  const png = await page.$eval('#modal .qr-box canvas', (c) => {
    const big = document.createElement('canvas');
    big.width = c.width * 4;
    big.height = c.height * 4;
    const ctx = big.getContext('2d');
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(c, 0, 0, big.width, big.height);
    return big.toDataURL('image/png').split(',')[1];
  });
  const file = join(tmpdir(), `vq-qr-${process.pid}.png`);
  writeFileSync(file, Buffer.from(png, 'base64'));
  try {
    return execFileSync('zbarimg', ['--quiet', '--raw', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } finally {
    rmSync(file, { force: true });
  }
}

// ---------------------------------------------------------------- two people

test('a new chat is shared and joined by its link; profile photos travel; messages count as unread until the chat opens; markup stays text', async () => {
  const ann = await person();
  const bob = await person({ viewport: PHONE });

  // first run: both are asked for a name, once
  await chooseName(ann.page, EVIL_NAME);
  await chooseName(bob.page, 'Bob');
  assert.equal(await ann.page.evaluate(() => localStorage.getItem('vq.nameAsked')), '1');
  const annId = await ann.page.evaluate(() => window.me.id);
  assert.match(annId, /^[A-Za-z0-9_-]{8}$/);
  assert.equal(await ann.page.evaluate(() => JSON.parse(localStorage.getItem('vq.me')).name), EVIL_NAME);
  assert.equal(await ann.page.locator('#meBtn .me-name').textContent(), EVIL_NAME);

  // Ann makes a chat: it opens, and the share dialog shows its QR and link
  await ann.page.click('#newBtn');
  await dialogTitle(ann.page).filter({ hasText: 'New chat' }).waitFor();
  await ann.page.locator('#modal input').fill(EVIL_CHAT);
  await ann.page.getByRole('button', { name: 'Create', exact: true }).click();
  await dialogTitle(ann.page).filter({ hasText: EVIL_CHAT }).waitFor();
  const chat = await ann.page.evaluate(() => ({ ...window.active.chat }));
  assert.match(chat.secret, /^[A-Za-z0-9_-]{22}$/);
  assert.equal(chat.name, EVIL_CHAT);
  assert.deepEqual(
    { v: chat.meta.v, admins: chat.meta.admins, lockInfo: chat.meta.lockInfo, lockSend: chat.meta.lockSend, by: chat.meta.by },
    { v: 1, admins: [annId], lockInfo: true, lockSend: false, by: annId },
  );
  // the link carries the admin's key print: the start of Ann's public key
  const ek = await ann.page.evaluate(() => window.vqGroups.myEk());
  const link = fx.url('#' + chat.secret + '&a=' + annId + '.' + ek.slice(0, 24));
  assert.equal(await ann.page.inputValue('#modal input[aria-label="Chat link"]'), link);
  assert.equal(await readQr(ann.page), link, 'the QR code reads back as the link');
  assert.equal(await ann.page.evaluate(() => location.hash), '#' + chat.secret);
  await ann.page.getByRole('button', { name: 'Done' }).click();

  // Bob pastes the link into the join dialog: it joins by itself
  await bob.page.click('#joinBtn');
  await dialogTitle(bob.page).filter({ hasText: 'Join a chat' }).waitFor();
  await bob.page.$eval(
    '#modal input[placeholder="Paste a chat link"]',
    (field, text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      field.focus();
      field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    },
    link,
  );
  await bob.page.waitForFunction((s) => window.active?.chat.secret === s, chat.secret);
  assert.deepEqual(await bob.page.evaluate((s) => window.chats.find((c) => c.secret === s).anchors, chat.secret), { [annId]: ek.slice(0, 24) }, 'the key print came with the link');
  assert.equal(await bob.page.locator('#modal').isHidden(), true);
  assert.equal(await bob.page.evaluate(() => location.hash), '#' + chat.secret);
  await online(ann.page, chat.secret);
  await online(bob.page, chat.secret);

  // both lists hold the chat; Bob's copy takes the chat's name from Ann's hello, as text
  await rowNamed(ann.page, EVIL_CHAT).waitFor();
  await bob.page.locator('.chat-head-title', { hasText: EVIL_CHAT }).waitFor({ timeout: 15000 });
  await bob.page.locator('.chat-head-sub', { hasText: EVIL_NAME + ' is online' }).waitFor({ timeout: 15000 });
  await ann.page.locator('.chat-head-sub', { hasText: 'Bob is online' }).waitFor({ timeout: 15000 });

  // typing shows in the header
  await ann.page.evaluate((s) => window.rooms.get(s).sendTyping(true), chat.secret);
  await bob.page.locator('.chat-head-sub.typing', { hasText: EVIL_NAME + ' is typing…' }).waitFor();

  // Bob goes back to the list (phone size: one pane at a time)
  await bob.page.click('.chat-head [aria-label="Back"]');
  assert.equal(await bob.page.evaluate(() => [window.active, location.hash]).then(([a, h]) => a === null && h === ''), true);
  const bobRow = rowNamed(bob.page, EVIL_CHAT);
  await bobRow.waitFor();

  // Bob picks a photo: it becomes a 192 × 192 JPEG, and Ann asks for it and caches it
  const bobId = await bob.page.evaluate(() => window.me.id);
  await bob.page.click('#meBtn');
  await bob.page.getByRole('button', { name: 'Edit profile' }).click();
  const chooser = bob.page.waitForEvent('filechooser');
  await bob.page.getByRole('button', { name: 'Add photo' }).click();
  await (await chooser).setFiles({ name: 'me.png', mimeType: 'image/png', buffer: BLANK_PNG });
  await bob.page.getByRole('button', { name: 'Change photo' }).waitFor();
  await bob.page.getByRole('button', { name: 'Save' }).click();
  const bobMe = await bob.page.evaluate(() => window.me);
  assert.match(bobMe.photo, /^data:image\/jpeg;base64,/);
  assert.match(bobMe.ph, /^[0-9a-f]{12}$/);
  assert.deepEqual(
    await bob.page.evaluate((d) => new Promise((ok) => {
      const img = new Image();
      img.onload = () => ok([img.width, img.height]);
      img.src = d;
    }), bobMe.photo),
    [192, 192],
  );
  const annPics = () => ann.page.evaluate(() => JSON.parse(localStorage.getItem('vq.pics') || '{}'));
  await ann.page.waitForFunction(
    ([id, ph]) => JSON.parse(localStorage.getItem('vq.pics') || '{}')[id]?.ph === ph,
    [bobId, bobMe.ph],
    { timeout: 15000 },
  );
  assert.equal((await annPics())[bobId].d, bobMe.photo);
  // removing it again takes it out of Ann's cache
  await bob.page.click('#meBtn');
  await bob.page.getByRole('button', { name: 'Edit profile' }).click();
  await bob.page.getByRole('button', { name: 'Remove' }).click();
  await bob.page.getByRole('button', { name: 'Save' }).click();
  await ann.page.waitForFunction((id) => !(id in JSON.parse(localStorage.getItem('vq.pics') || '{}')), bobId, { timeout: 15000 });

  for (const [i, text] of ['Dinner at <b>8</b>?', 'Bring   the\nmap'].entries()) {
    await ann.page.evaluate(([s, t]) => window.rooms.get(s).sendMsg({ text: t }), [chat.secret, text]);
    const preview = EVIL_NAME + ': ' + text.replace(/\s+/g, ' ');
    await bobRow.locator('.chat-row-preview', { hasText: preview }).waitFor();
    await bobRow.locator('.badge', { hasText: String(i + 1) }).waitFor();
    assert.equal(await bob.page.title(), `(${i + 1}) Velquin`);
  }
  await rowNamed(ann.page, EVIL_CHAT).locator('.chat-row-preview', { hasText: 'You: Bring the map' }).waitFor();

  // nothing that arrived as a name or message became an element
  for (const p of [ann.page, bob.page]) {
    assert.equal(await p.locator('#app img, #app i, .chat-row-name b, .chat-row-preview b').count(), 0);
  }

  // opening the chat clears the badge and the title, and tells Ann her messages were seen
  await bobRow.click();
  await bob.page.waitForFunction(() => document.title === 'Velquin');
  assert.equal(await bob.page.evaluate((s) => window.rooms.get(s).unread, chat.secret), 0);
  assert.equal(await bob.page.locator('#chatList .badge').count(), 0);
  await ann.page.waitForFunction(
    ([s, id]) => window.rooms.get(s).msgs.filter((m) => m.mine).every((m) => m.seenBy.includes(id)),
    [chat.secret, bobId],
  );

  // the saved chat survives a reload and the name is not asked again
  await bob.page.reload();
  await online(bob.page, chat.secret);
  assert.equal(await bob.page.evaluate(() => window.chats.length), 1);
  assert.equal(await bob.page.locator('#modal').isHidden(), true);

  await leave(ann);
  await leave(bob);
});

// ---------------------------------------------------------------- join dialog

test('join dialog: a text without a secret joins nothing, the camera stops with the dialog, and a library copy that fails its integrity check never runs', async () => {
  const me = { id: 'joinerA1', name: 'Jo', color: '#5fb84a', photo: null, ph: '' };
  const p = await person({
    items: { 'vq.me': me, 'vq.nameAsked': 1 },
    jsqr: [fx.url('lib/missing.js'), fx.url('lib/tampered.js')],
  });
  const { page } = p;
  await page.click('#emptyJoin');
  await dialogTitle(page).filter({ hasText: 'Join a chat' }).waitFor();

  // the fake camera streams into the view
  await page.locator('#modal .scan-view.live').waitFor();
  await page.evaluate(() => (window.__stream = document.querySelector('#modal video').srcObject));
  assert.equal(await page.evaluate(() => window.__stream.getVideoTracks()[0].readyState), 'live');

  // not a chat link
  await page.locator('#modal input[placeholder="Paste a chat link"]').fill('https://example.org/#short');
  await page.keyboard.press('Enter');
  await toastText(page).filter({ hasText: 'That is not a chat link' }).waitFor();
  assert.equal(await page.evaluate(() => window.chats.length), 0);

  // a picture, when the only library copy offered is a tampered one: the reader cannot be loaded
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Choose picture / gallery' }).click();
  await (await chooser).setFiles({ name: 'blank.png', mimeType: 'image/png', buffer: BLANK_PNG });
  await page.locator('#modal .scan-note', { hasText: 'Could not load the QR reader. Check your internet connection and try again.' }).waitFor();
  assert.ok(hits.includes('/lib/missing.js') && hits.includes('/lib/tampered.js'), 'both addresses were tried');
  assert.deepEqual(await page.evaluate(() => [window.__tampered, typeof window.jsQR]), [undefined, 'undefined']);

  // a file that is no picture at all
  const chooser2 = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Choose picture / gallery' }).click();
  await (await chooser2).setFiles({ name: 'notes.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
  await page.locator('#modal .scan-note', { hasText: 'Could not open that picture.' }).waitFor();
  // the camera goes on scanning (every 250 ms) with no reader: its later ticks leave the
  // picture's answer on screen
  const shownAt = await page.evaluate(() => performance.now());
  await page.waitForFunction((t) => performance.now() > t + 1000, shownAt);
  assert.equal(await page.locator('#modal .scan-note').textContent(), 'Could not open that picture.');

  // closing the dialog stops the camera
  await page.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await page.evaluate(() => window.__stream.getVideoTracks()[0].readyState), 'ended');
  await leave(p);
});

// ---------------------------------------------------------------- share dialog limits

test('a link too long for level M is drawn at level L; one too long for both leaves the link alone', async () => {
  const secret = 'LongLinkChatSecret_01';
  const items = { 'vq.me': { id: 'longAAA1', name: 'Lu', color: '#3fb5b8', photo: null, ph: '' }, 'vq.nameAsked': 1, 'vq.chats': [{ secret, name: 'Long', created: 1 }] };
  // the page's own address (with its query) is the start of every link it shares
  for (const [pad, level] of [[2450, 'L'], [3050, null]]) {
    const p = await person({ items, hash: '?pad=' + 'x'.repeat(pad) + '#' + secret });
    const { page } = p;
    await page.waitForFunction((s) => window.active?.chat.secret === s, secret);
    await page.click('.chat-head [aria-label="Show QR code"]');
    const link = await page.inputValue('#modal input[aria-label="Chat link"]');
    assert.ok(link.endsWith('#' + secret) && link.length > 2331, 'longer than level M holds');
    if (level) {
      assert.equal(await page.$eval('#modal .qr-box canvas', (c) => c.dataset.level), level);
      assert.equal(await readQr(page), link);
    } else {
      assert.equal(await page.locator('#modal .qr-box canvas').count(), 0);
      assert.equal(await page.locator('#modal .qr-box').textContent(), 'QR could not be drawn here. Use the link below.');
    }
    await p.close({ check: false });
  }
});

// ---------------------------------------------------------------- list, header and menus of one person

const ME = { id: 'meAAAAA1', name: 'Ann', color: '#e17076', photo: null, ph: '' };
const S_LOCKED = 'LockedChatSecret_0001';
const S_MINE = 'MineChatSecret_000001';
const S_QUIET = 'QuietChatSecret_00001';
const msg = (mid, from, name, ts, text) => ({
  mid, from, name, color: '#4a9bd8', ts, text, reply: null, edited: false, reacts: {}, seenBy: [], card: null, fwd: false,
  votes: null, star: false, att: null,
});

test('the list orders and labels chats; menus offer what ownership and admin rights allow; their actions work', async () => {
  const now = Date.now();
  const items = {
    'vq.me': ME,
    'vq.nameAsked': 1,
    'vq.chats': [
      {
        secret: S_LOCKED, name: 'Announcements', created: 100,
        meta: { v: 2, title: 'Announcements', photo: null, admins: ['bossBBB1'], removed: [], lockInfo: true, lockSend: true, by: 'bossBBB1' },
      },
      {
        secret: S_MINE, name: 'Mine', created: 200,
        meta: { v: 1, title: 'Mine', photo: null, admins: [ME.id], removed: [], lockInfo: true, lockSend: false, by: ME.id },
      },
      { secret: S_QUIET, name: 'Quiet', created: now },
    ],
    ['vq.h.' + S_LOCKED]: [msg('boss0000001', 'bossBBB1', 'Boss', now - 60000, 'Meeting moved')],
    ['vq.h.' + S_MINE]: [msg('mine0000001', ME.id, 'Ann', now - 300000, 'my note'), msg('bob00000001', 'bobBBBB1', 'Bob', now - 200000, 'hi Ann')],
  };
  const p = await person({ items });
  const { page } = p;
  await Promise.all([S_LOCKED, S_MINE, S_QUIET].map((s) => online(page, s)));

  // newest first: a chat without messages goes by when it was added
  const names = () => page.$$eval('#chatList .chat-row-name', (els) => els.map((e) => e.textContent));
  assert.deepEqual(await names(), ['Quiet', 'Announcements', 'Mine']);
  assert.equal(await rowNamed(page, 'Quiet').locator('.chat-row-preview').textContent(), 'Waiting for someone to open the link');
  assert.equal(await rowNamed(page, 'Mine').locator('.chat-row-preview').textContent(), 'Bob: hi Ann');

  // only admins send here: the lock bar replaces the composer, and there is no pinning
  await rowNamed(page, 'Announcements').click();
  await page.locator('#lockBar', { hasText: 'Only admins can send messages in this chat.' }).waitFor();
  assert.equal(await page.locator('#composer').isHidden(), true);
  const openMenuOn = (secret, mid) =>
    page.evaluate(([s, id]) => window.vqHooks.openMsgMenu(window.rooms.get(s).byId.get(id), document.querySelector('#chat')), [secret, mid]);
  await openMenuOn(S_LOCKED, 'boss0000001');
  let labels = await menuLabels(page);
  assert.ok(labels.includes('Remove from this device'));
  for (const no of ['Pin', 'Unpin', 'Delete for everyone', 'Delete for everyone (admin)', 'Edit']) assert.ok(!labels.includes(no), no);
  await page.keyboard.press('Escape');

  // the user's own chat: an admin sees both deletions on someone else's message
  await rowNamed(page, 'Mine').click();
  assert.equal(await page.locator('#lockBar').isHidden(), true);
  await openMenuOn(S_MINE, 'bob00000001');
  labels = await menuLabels(page);
  assert.ok(labels.includes('Delete for everyone (admin)') && labels.includes('Remove from this device'));
  assert.ok(labels.includes('Copy'));
  assert.ok(!labels.includes('Delete for everyone'));
  assert.equal(await page.locator('#menu .mi-react').count(), 6);
  // a quick reaction toggles the own reaction
  await page.locator('#menu .mi-react').first().click();
  assert.equal(await page.locator('#menu').isHidden(), true);
  assert.deepEqual(await page.evaluate((s) => window.rooms.get(s).byId.get('bob00000001').reacts['👍'], S_MINE), [ME.id]);
  // the own message: deleted for everyone after a confirmation
  await openMenuOn(S_MINE, 'mine0000001');
  labels = await menuLabels(page);
  assert.ok(labels.includes('Delete for everyone'));
  assert.ok(!labels.includes('Remove from this device') && !labels.includes('Delete for everyone (admin)'));
  await page.locator('#menu .mi', { hasText: 'Delete for everyone' }).click();
  await dialogTitle(page).filter({ hasText: 'Delete for everyone?' }).waitFor();
  await page.locator('#modal .btn.danger', { hasText: 'Delete' }).click();
  assert.equal(await page.evaluate((s) => window.rooms.get(s).byId.has('mine0000001'), S_MINE), false);
  // someone else's message: removed here at once
  await openMenuOn(S_MINE, 'bob00000001');
  await page.locator('#menu .mi', { hasText: 'Remove from this device' }).click();
  assert.equal(await page.evaluate((s) => window.rooms.get(s).msgs.length, S_MINE), 0);
  assert.equal(await rowNamed(page, 'Mine').locator('.chat-row-preview').textContent(), 'Waiting for someone to open the link');

  // a missed call logged twice is one entry, and counts as unread while its chat is closed
  const missed = { cid: 'callABC', dir: 'in', missed: true, video: true, from: 'bobBBBB1', name: 'Bob', t: now };
  await page.evaluate(([s, d]) => {
    window.vqHooks.logCall(window.rooms.get(s), d);
    window.vqHooks.logCall(window.rooms.get(s), d);
  }, [S_QUIET, missed]);
  assert.deepEqual(await page.evaluate((s) => window.rooms.get(s).msgs.map((m) => m.mid), S_QUIET), ['call-callABC']);
  await rowNamed(page, 'Quiet').locator('.badge', { hasText: '1' }).waitFor();
  assert.equal(await rowNamed(page, 'Quiet').locator('.chat-row-preview').textContent(), 'Bob: 📞 Missed video call');
  assert.equal(await page.title(), '(1) Velquin');

  // the chat menu: clearing the local history empties the chat and its stored copy
  await page.evaluate((s) => window.rooms.get(s).sendMsg({ text: 'to be cleared' }), S_MINE);
  await page.evaluate((s) => window.rooms.get(s).saveNow(), S_MINE);
  assert.notEqual(await page.evaluate((s) => localStorage.getItem('vq.h.' + s), S_MINE), null);
  await page.click('.chat-head [aria-label="Chat menu"]');
  labels = await menuLabels(page);
  assert.deepEqual(labels.filter((l) => ['Show QR code', 'Turn on notifications', 'Clear local history'].includes(l)), [
    'Show QR code', 'Turn on notifications', 'Clear local history',
  ]);
  await page.locator('#menu .mi', { hasText: 'Clear local history' }).click();
  await dialogTitle(page).filter({ hasText: 'Clear chat history?' }).waitFor();
  await page.locator('#modal .btn.danger', { hasText: 'Clear' }).click();
  await toastText(page).filter({ hasText: 'Chat history cleared' }).waitFor();
  assert.equal(await page.evaluate((s) => window.rooms.get(s).msgs.length, S_MINE), 0);
  assert.equal(await page.evaluate((s) => localStorage.getItem('vq.h.' + s), S_MINE), null);

  // the header's QR button opens the share dialog of the open chat
  await page.click('.chat-head [aria-label="Show QR code"]');
  await dialogTitle(page).filter({ hasText: 'Mine' }).waitFor();
  assert.match(await page.inputValue('#modal input[aria-label="Chat link"]'), new RegExp('^' + fx.url('#' + S_MINE) + '&a=[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]{24}$'));
  await leave(p);
});

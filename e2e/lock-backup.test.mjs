// The app lock and the encrypted backup in real headless Chromium pages that talk through a
// real Aedes broker on loopback. Backup files are opened and made by an independent program
// (Python with the `cryptography` package: PBKDF2-SHA-256, AES-256-GCM, gzip). Waits run on
// Playwright's page clock; hiding the page uses the same override of the document's
// visibility that the phone shell makes; the desktop host is a small stand-in for its loopback
// API that answers the page's commands and keeps the file it is handed.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { desktopApi } from './helpers/desktop-api.mjs';
import { fixtures, profile } from './fixtures.mjs';

const TRIP = 'LockBackupChatSecret_01';
const WORK = 'LockBackupChatSecret_02';
const TOKEN = 't'.repeat(48);
const AT = { latitude: 48.2082, longitude: 16.3738, accuracy: 12 };
const WAIT = { timeout: 15000 };

// what the stand-in host was asked, and the file it was handed
const host = { calls: [], saved: null, name: '' };
const fx = fixtures({ brokers: 1, pageOptions: { handle: desktopApi(TOKEN, hostCommand) } });
// backup files made and read by the tests
const dir = mkdtempSync(join(tmpdir(), 'vq-lockbk-'));
after(() => rmSync(dir, { recursive: true, force: true }));

// ---------------------------------------------------------------- the desktop host's loopback API

// Answers a page command as the host does: saving a file comes in pieces to a slot ("o"
// opens it, "w" writes a piece, "c" or "m" closes it).
function hostCommand(c, d) {
  host.calls.push(c);
  if (c === 'o') {
    host.name = d;
    host.saved = [];
    return 'ok\nslot7';
  }
  if (c === 'w') {
    const [slot, piece] = d.split('\n');
    if (slot !== 'slot7') return 'err';
    host.saved.push(Buffer.from(piece, 'base64'));
    return 'ok';
  }
  if (c === 'c' || c === 'm') return 'ok';
  if (c === 'p') return '';
  return undefined;
}

// ---------------------------------------------------------------- an independent reader and writer of backup files

const PY = String.raw`
import sys, json, gzip, hashlib, base64, os
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
from cryptography.hazmat.primitives import hashes

a = json.load(sys.stdin)
def key(salt):
    return PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=200000).derive(a['password'].encode('utf-8'))

if a['cmd'] == 'open':
    data = open(a['path'], 'rb').read()
    assert data[:5] == b'VQBK1', 'magic'
    flag = data[5:6].decode()
    plain = AESGCM(key(data[6:22])).decrypt(data[22:34], data[34:], None)
    if flag == '1':
        plain = gzip.decompress(plain)
    p = json.loads(plain.decode('utf-8'))
    files = []
    for f in p['files']:
        raw = base64.b64decode(f['d'], validate=True)
        files.append({'k': f['k'], 't': f['t'], 'w': f['w'], 'size': len(raw), 'sha256': hashlib.sha256(raw).hexdigest()})
    print(json.dumps({'flag': flag, 'keys': list(p.keys()), 'app': p['app'], 'v': p['v'], 'made': p['made'], 'ls': p['ls'], 'files': files}))
else:
    plain = json.dumps(a['payload']).encode('utf-8')
    if a['flag'] == '1':
        plain = gzip.compress(plain)
    salt, nonce = os.urandom(16), os.urandom(12)
    body = AESGCM(key(salt)).encrypt(nonce, plain, None)
    open(a['path'], 'wb').write(b'VQBK1' + a['flag'].encode() + salt + nonce + body)
    print('{}')
`;

function python(args) {
  const r = spawnSync('python3', ['-c', PY], { input: JSON.stringify(args), encoding: 'utf8' });
  return { ok: r.status === 0, out: r.status === 0 ? JSON.parse(r.stdout) : null, err: r.stderr };
}

const sha256 = (buf) => createHash('sha256').update(buf).digest('hex');

// ---------------------------------------------------------------- people

// notes, on every load, what existed when the lock screen was put up
function noteLock() {
  const append = Element.prototype.append;
  Element.prototype.append = function (...nodes) {
    if (this === document.body && !window.lockShownWith && nodes.some((n) => n && n.classList && n.classList.contains('lk'))) {
      window.lockShownWith = { rooms: window.rooms ? window.rooms.size : -1 };
    }
    return append.apply(this, nodes);
  };
}

const CHATS = { [TRIP]: { secret: TRIP, name: 'Trip', created: 1 }, [WORK]: { secret: WORK, name: 'Work', created: 1 } };

/** A lock record for a PIN, made here the way the page makes it. */
function lockFor(pin, extra = {}) {
  const s = 'c2FsdHNhbHRzYWx0';
  return { h: sha256('vq-pin|' + s + '|' + pin), s, n: pin.length, after: 60, hide: true, ...extra };
}

/**
 * A person in a browser context of their own. secrets: saved chats (online before this
 * returns, unless the lock hides them); items: more stored values; clock: a time to install
 * Playwright's clock at (paused a second after the page has loaded); desk: runs under the
 * stand-in desktop host.
 */
async function person(name, id, { secrets = [], items = {}, clock = null, desk = false, geo = false } = {}) {
  const p = await fx.person({
    me: profile(id, name),
    chats: secrets.map((s) => CHATS[s]),
    items: Object.fromEntries(Object.entries(items).map(([k, v]) => [k, JSON.stringify(v)])),
    once: 'tab',
    ice: { iceServers: [] },
    globals: desk ? { VQ_DESKTOP: { token: TOKEN, version: '9.9' } } : {},
    context: { timezoneId: 'UTC', acceptDownloads: true },
    ...(geo && { permissions: ['geolocation'], geolocation: AT }),
    init: [[noteLock]],
    clock: clock && { time: clock },
    open: false,
  });
  await p.context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (r) => r.abort());
  await p.open();
  // a loaded machine may take longer than a second to load the page: pause ahead of where its clock is
  if (clock) await p.page.clock.pauseAt((await p.page.evaluate(() => Date.now())) + 1000);
  return p;
}

const toasted = (p, text) => p.page.waitForFunction((t) => window.__toasts.includes(t), text, WAIT);
const line = (p) => p.page.evaluate(() => document.querySelector('.lk .lk-line')?.textContent ?? null);
const lineIs = (p, text) => p.page.waitForFunction((t) => document.querySelector('.lk .lk-line')?.textContent === t, text, WAIT);
const locked = (p) => p.page.evaluate(() => !!document.querySelector('.lk'));
const stored = (p, key) => p.page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
const dots = (p) => p.page.evaluate(() => [document.querySelectorAll('.lk-dot').length, document.querySelectorAll('.lk-dot.on').length]);

async function typeKeys(p, digits) {
  for (const d of digits) await p.page.keyboard.press(d);
}

async function unlockWith(p, pin) {
  await typeKeys(p, pin);
  await p.page.locator('.lk').waitFor({ state: 'detached', ...WAIT });
}

/** Makes the page hidden or visible again, the way the phone shell reports it. */
function setHidden(page, hidden) {
  return page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

/** Opens Settings from the side bar and gives the section titles in order. */
async function openSettings(p) {
  await p.page.click('#setBtn');
  await p.page.locator('#modal .pv-sec').waitFor(WAIT);
  return p.page.$$eval('#modal .dk-sec-title', (els) => els.map((e) => e.textContent));
}

const privacyRow = (p, title) => p.page.locator('#modal .pv-sec .dk-row', { hasText: title });

async function rowValue(p, title) {
  return privacyRow(p, title).evaluate((el) => el.querySelector('.dk-val')?.textContent ?? '');
}

// ---------------------------------------------------------------- the lock

test('the app lock: turned on in Privacy & safety, shown at start before any chat exists, the PIN tried at its sixth digit', async () => {
  const ann = await person('Ann', 'annLOCK1', { secrets: [TRIP] });
  const titles = await openSettings(ann);
  assert.deepEqual(titles, ['App', 'Privacy & safety', 'Check and test'], 'the section stands before the second one');
  assert.deepEqual(
    await ann.page.$$eval('#modal .pv-sec .dk-title', (els) => els.map((e) => e.textContent)),
    ['App lock', 'Backup & restore', 'Safety settings', 'Broadcast message', 'Fake call'],
  );
  assert.equal(await rowValue(ann, 'App lock'), 'Off');
  assert.equal(await rowValue(ann, 'Backup & restore'), 'Not yet');
  await privacyRow(ann, 'App lock').click();
  await ann.page.locator('#modal h2', { hasText: 'Set an app lock PIN' }).waitFor(WAIT);

  const fields = ann.page.locator('#modal .lk-pin-field');
  const cases = [
    ['12a4', '12a4', 'Use 4 to 8 numbers'],
    ['123', '123', 'Use 4 to 8 numbers'],
    ['482913', '482910', 'The two PINs are different'],
  ];
  for (const [a, b, text] of cases) {
    await fields.nth(0).fill(a);
    await fields.nth(1).fill(b);
    await ann.page.click('#modal .btn:text-is("Turn on")');
    await toasted(ann, text);
  }
  await fields.nth(0).fill(' 482913 ');
  await fields.nth(1).fill('482913');
  await fields.nth(1).press('Enter');
  await toasted(ann, 'App lock is on');

  const rec = await stored(ann, 'vq.lock');
  assert.deepEqual(Object.keys(rec).sort(), ['after', 'h', 'hide', 'n', 's']);
  assert.deepEqual([rec.n, rec.after, rec.hide], [6, 60, true]);
  assert.match(rec.s, /^[A-Za-z0-9_-]{16}$/);
  assert.equal(rec.h, sha256('vq-pin|' + rec.s + '|482913'));
  const everything = await ann.page.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.ok(!everything.includes('482913'), 'the PIN itself is stored nowhere');
  await openSettings(ann);
  assert.equal(await rowValue(ann, 'App lock'), 'On ✓');

  // at start the lock shows before any chat is built, and the page below cannot be reached
  await ann.page.reload();
  await ann.page.locator('.lk').waitFor(WAIT);
  assert.deepEqual(await ann.page.evaluate(() => window.lockShownWith), { rooms: 0 });
  assert.equal(await ann.page.evaluate(() => document.getElementById('app').inert), true);

  // five digits wait, the sixth tries
  await typeKeys(ann, '11111');
  assert.deepEqual(await dots(ann), [5, 5]);
  assert.equal(await line(ann), '');
  await typeKeys(ann, '1');
  await lineIs(ann, 'Wrong PIN');
  assert.deepEqual(await dots(ann), [4, 0], 'the entry is cleared; at least four dots');

  // "OK" with three digits asks for the PIN; Backspace and the delete key edit the entry
  await ann.page.click('.lk-key[aria-label="1"]');
  await ann.page.click('.lk-key[aria-label="2"]');
  await ann.page.click('.lk-key[aria-label="3"]');
  assert.equal(await line(ann), '', 'editing clears the line');
  await ann.page.click('.lk-key:text-is("OK")');
  assert.equal(await line(ann), 'Enter your PIN');
  await ann.page.keyboard.press('Backspace');
  await ann.page.click('.lk-key[aria-label="Delete"]');
  assert.deepEqual(await dots(ann), [4, 1]);
  await ann.page.keyboard.press('Backspace');
  for (const d of '482913') await ann.page.click(`.lk-key[aria-label="${d}"]`);
  await ann.page.locator('.lk').waitFor({ state: 'detached', ...WAIT });
  assert.equal(await ann.page.evaluate(() => document.getElementById('app').inert), false);
  await ann.page.waitForFunction((x) => window.rooms.get(x)?.status === 'online', TRIP, WAIT);

  // turning it off asks for the PIN; a wrong one keeps the dialog
  await openSettings(ann);
  await privacyRow(ann, 'App lock').click();
  await ann.page.locator('#modal h2', { hasText: 'App lock' }).waitFor(WAIT);
  await ann.page.click('#modal .btn:text-is("Turn off")');
  await ann.page.locator('#modal h2', { hasText: 'Turn off app lock' }).waitFor(WAIT);
  await ann.page.fill('#modal .lk-pin-field', '111111');
  await ann.page.press('#modal .lk-pin-field', 'Enter');
  await toasted(ann, 'Wrong PIN');
  assert.equal(await ann.page.inputValue('#modal .lk-pin-field'), '', 'the field is cleared');
  assert.ok(await stored(ann, 'vq.lock'), 'still on');
  await ann.page.fill('#modal .lk-pin-field', '482913');
  await ann.page.click('#modal .btn:text-is("Confirm")');
  await toasted(ann, 'App lock is off');
  assert.equal(await stored(ann, 'vq.lock'), null);
  await ann.close();
});

test('five wrong PINs wait 30 s; the right PIN is refused with the seconds left until the wait is over', async () => {
  const t0 = Date.UTC(2025, 4, 6, 10, 0, 0);
  const bea = await person('Bea', 'beaLOCK1', { items: { 'vq.lock': lockFor('2580') }, clock: t0 });
  await bea.page.locator('.lk').waitFor(WAIT);
  for (let i = 1; i <= 4; i++) {
    await typeKeys(bea, '1111');
    await lineIs(bea, 'Wrong PIN');
    await bea.page.keyboard.press('Backspace'); // clears the line for the next one
  }
  await typeKeys(bea, '1111');
  await lineIs(bea, 'Too many tries. Wait 30 seconds.');
  await typeKeys(bea, '2580');
  await lineIs(bea, 'Wait 30 s');
  await bea.page.clock.fastForward(12500);
  await typeKeys(bea, '2580');
  await lineIs(bea, 'Wait 18 s');
  assert.ok(await locked(bea));
  await bea.page.clock.fastForward(17500);
  await unlockWith(bea, '2580');
  await bea.close();
});

test('the lock engages again when the page comes back after its delay; under the desktop host when the window is refocused after 60 s', async () => {
  const t0 = Date.UTC(2025, 4, 6, 12, 0, 0);
  const cid = await person('Cid', 'cidLOCK1', { items: { 'vq.lock': lockFor('1234') }, clock: t0 });
  await unlockWith(cid, '1234');
  const away = async (ms) => {
    await setHidden(cid.page, true);
    await cid.page.clock.fastForward(ms);
    await setHidden(cid.page, false);
    return locked(cid);
  };
  assert.equal(await away(59000), false, 'hidden 59 s with the delay of 1 minute');
  assert.equal(await away(60000), true, 'hidden 60 s');
  await unlockWith(cid, '1234');

  // "Immediately" locks every time the page was hidden
  await openSettings(cid);
  await privacyRow(cid, 'App lock').click();
  await cid.page.clock.runFor(60); // the row opens its dialog a moment after Settings closes
  await cid.page.locator('#modal .lk-select').waitFor(WAIT);
  assert.deepEqual(
    await cid.page.$$eval('#modal .lk-select option', (os) => os.map((o) => o.textContent)),
    ['Lock: Immediately', 'Lock: After 1 minute', 'Lock: After 5 minutes', 'Lock: After 15 minutes'],
  );
  await cid.page.selectOption('#modal .lk-select', '0');
  await cid.page.click('#modal .lk-switch');
  await cid.page.click('#modal .btn:text-is("Save")');
  await toasted(cid, 'Saved');
  const rec = await stored(cid, 'vq.lock');
  assert.deepEqual([rec.after, rec.hide, rec.h], [0, false, lockFor('1234').h]);
  assert.equal(await away(0), true);
  await cid.close();

  // under the desktop host: another window for 30 s does not lock, even with "Immediately"; 60 s does
  host.calls.length = 0;
  const dee = await person('Dee', 'deeLOCK1', { items: { 'vq.lock': lockFor('97531', { after: 0 }) }, clock: t0, desk: true });
  await unlockWith(dee, '97531');
  // Playwright tells every page it has the focus; the window's real focus is what counts here
  await (await dee.context.newCDPSession(dee.page)).send('Emulation.setFocusEmulationEnabled', { enabled: false });
  const other = await dee.context.newPage();
  const switchAway = async (ms) => {
    await other.bringToFront();
    await dee.page.waitForFunction(() => !document.hasFocus(), null, WAIT);
    await dee.page.clock.fastForward(ms);
    await dee.page.bringToFront();
    await dee.page.waitForFunction(() => document.hasFocus(), null, WAIT);
    return locked(dee);
  };
  assert.equal(await switchAway(30000), false, 'back after 30 s');
  assert.equal(await switchAway(60000), true, 'back after 60 s');
  await unlockWith(dee, '97531');

  // the host's Settings gets the section between its first and second sections
  await dee.page.click('#setBtn');
  await dee.page.locator('#modal .pv-sec').waitFor(WAIT);
  assert.deepEqual(
    await dee.page.$$eval('#modal .dk-sec-title', (els) => els.map((e) => e.textContent)),
    ['Always running (important)', 'Privacy & safety', 'Check and test', 'App'],
  );
  await dee.page.click('#modal .btn:text-is("Done")');
  await other.close();
  await dee.close();
});

test('the SOS key on the lock screen: a short press explains, sliding off cancels, holding 2 s sends an SOS to the safety chat', async () => {
  const safeItems = { 'vq.safe': { hw: { on: true, chat: TRIP } }, 'vq.lock': lockFor('8642') };
  const eve = await person('Eve', 'eveLOCK1', { secrets: [TRIP], items: safeItems, geo: true });
  // Fay is locked too: the alarm shows above her lock screen
  const fay = await person('Fay', 'fayLOCK1', { secrets: [TRIP], items: { 'vq.lock': lockFor('1212') } });
  await fay.page.locator('.lk').waitFor(WAIT);
  assert.equal(await fay.page.textContent('.lk-left'), 'OK', 'without a safety chat the key is OK');
  await eve.page.locator('.lk-sos').waitFor(WAIT);
  assert.equal(await eve.page.getAttribute('.lk-sos', 'aria-label'), 'Emergency SOS: hold for 2 seconds');
  const box = await eve.page.locator('.lk-sos').boundingBox();
  const mid = [box.x + box.width / 2, box.y + box.height / 2];

  await eve.page.mouse.move(...mid);
  await eve.page.mouse.down();
  assert.equal(await line(eve), 'Keep holding to send SOS…');
  await eve.page.mouse.up();
  assert.equal(await line(eve), 'Hold SOS for 2 seconds to send an emergency alert');

  await eve.page.mouse.down();
  await eve.page.mouse.move(mid[0], mid[1] - 160); // off the key
  assert.equal(await line(eve), '');
  await eve.page.mouse.up();

  await eve.page.mouse.move(...mid);
  await eve.page.mouse.down();
  await lineIs(eve, 'SOS sent');
  await eve.page.mouse.up();
  assert.ok(await locked(eve), 'sending does not unlock');

  // the SOS reaches the chat, and the alarm shows above Fay's lock screen
  await fay.page.locator('.sos-alarm').waitFor(WAIT);
  const onTop = await fay.page.evaluate(() => !!document.elementFromPoint(innerWidth / 2, innerHeight / 2).closest('.sos-alarm'));
  assert.ok(onTop, 'the alarm is above the lock');
  const sent = await eve.page.evaluate((s) => window.rooms.get(s).msgs.filter((m) => m.mine && m.card && m.card.type === 'sos').length, TRIP);
  assert.equal(sent, 1, 'the early release and the cancelled hold sent nothing');
  await fay.close();
  await eve.close();
});

test('Forgot PIN: erasing needs ERASE typed, then everything but the device keys is gone and the page starts as new', async () => {
  const gus = await person('Gus', 'gusLOCK1', {
    secrets: [TRIP],
    items: { 'vq.lock': lockFor('5555'), 'vq.cs': 'deviceSalt12', 'vq.autoDone': 1, 'vq.theme': 'dark' },
  });
  await gus.page.locator('.lk').waitFor(WAIT);
  await gus.page.evaluate(() => window.vq.idb.put('LockBackupChatSecret_01|m1', { blob: new Blob(['kept']), t: 5 }));
  await gus.page.click('.lk-forgot');
  await gus.page.locator('.lk-forgot-panel').waitFor(WAIT);
  await gus.page.fill('.lk-erase-field', 'erase it');
  await gus.page.click('.lk-forgot-panel .btn:text-is("Erase everything")');
  assert.equal(await gus.page.textContent('.lk-forgot-err'), 'Type ERASE to confirm');
  await gus.page.click('.lk-forgot-panel .btn:text-is("Back")');
  assert.equal(await gus.page.locator('.lk-forgot-panel').count(), 0);
  assert.ok(await locked(gus), 'back on the lock screen');

  await gus.page.click('.lk-forgot');
  await gus.page.fill('.lk-erase-field', '  erase ');
  await Promise.all([
    gus.page.waitForEvent('load', WAIT),
    gus.page.click('.lk-forgot-panel .btn:text-is("Erase everything")'),
  ]);
  await gus.page.waitForFunction(() => !!window.me, null, WAIT);
  const after = await gus.page.evaluate(async () => ({
    locked: !!document.querySelector('.lk'),
    me: window.me.id,
    chats: window.chats.length,
    keys: Object.keys(localStorage).filter((k) => k.startsWith('vq.')).sort(),
    cs: localStorage.getItem('vq.cs'),
    kept: await window.vq.idb.get('LockBackupChatSecret_01|m1'),
  }));
  assert.equal(after.locked, false);
  assert.notEqual(after.me, 'gusLOCK1', 'a new identity');
  assert.equal(after.chats, 0);
  assert.equal(after.cs, '"deviceSalt12"', 'the device salt stays');
  assert.equal(after.kept, null, 'kept files are gone');
  for (const k of ['vq.lock', 'vq.theme', 'vq.h.' + TRIP, 'vq.safe']) assert.ok(!after.keys.includes(k), k + ' is gone');
  assert.ok(after.keys.includes('vq.autoDone'));
  await gus.close();
});

// ---------------------------------------------------------------- backup and restore

const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');

async function fileFrom(download) {
  const path = join(dir, download.suggestedFilename());
  await download.saveAs(path);
  return path;
}

/** Opens the backup dialog from Settings. */
async function openBackup(p) {
  await openSettings(p);
  await privacyRow(p, 'Backup & restore').click();
  await p.page.locator('#modal h2', { hasText: 'Backup' }).waitFor(WAIT);
}

async function restoreFile(p, path, password) {
  if (path) await p.page.setInputFiles('#modal .bk-file', path);
  await p.page.fill('#modal .bk-field', password);
  await p.page.click('#modal .btn:text-is("Restore")');
}

test('a backup made in one browser restores in another: identity, key pair, chats, history and kept files; the new device keeps its own lock', async () => {
  const ann = await person('Ann', 'annBACK1', { secrets: [TRIP, WORK], items: { 'vq.lock': lockFor('1357'), 'vq.theme': 'dark' } });
  const bob = await person('Bob', 'bobBACK1', { secrets: [TRIP] });
  await unlockWith(ann, '1357');
  await ann.page.waitForFunction(() => !!JSON.parse(localStorage.getItem('vq.ek') || 'null'), null, WAIT);
  await bob.page.evaluate((s) => window.rooms.get(s).sendMsg({ text: 'hi Ann, from Bob' }), TRIP);
  await ann.page.waitForFunction((s) => window.rooms.get(s).msgs.some((m) => m.text === 'hi Ann, from Bob'), TRIP, WAIT);
  const fileMid = await ann.page.evaluate(
    async ([s, hex]) => {
      const bytes = new Uint8Array(hex.match(/../g).map((x) => parseInt(x, 16)));
      const m = await window.vqHooks.sendBlob(window.rooms.get(s), new Blob([bytes], { type: 'image/png' }), 'dot.png');
      return m.mid;
    },
    [TRIP, PNG.toString('hex')],
  );
  await ann.page.waitForFunction((k) => window.vq.idb.get(k).then((v) => !!v), TRIP + '|' + fileMid, WAIT);

  await openBackup(ann);
  const fields = ann.page.locator('#modal .bk-field');
  for (const [a, b, text] of [['12345', '12345', 'Use at least 6 characters'], ['secret1', 'secret2', 'The two passwords are different']]) {
    await fields.nth(0).fill(a);
    await fields.nth(1).fill(b);
    await ann.page.click('#modal .btn:text-is("Create backup")');
    await toasted(ann, text);
  }
  const PASSWORD = '  pass word1';
  await fields.nth(0).fill(PASSWORD);
  await fields.nth(1).fill(PASSWORD);
  // the last message is still waiting for its history write when the backup starts
  const [download] = await Promise.all([
    ann.page.waitForEvent('download', WAIT),
    ann.page.evaluate((s) => {
      window.rooms.get(s).sendMsg({ text: 'last words before the backup' });
      [...document.querySelectorAll('#modal .btn')].find((b) => b.textContent === 'Create backup').click();
    }, WORK),
  ]);
  const path = await fileFrom(download);
  const days = [0, 1].map((d) => new Date(Date.now() - d * 86400000).toISOString().slice(0, 10).replace(/-/g, ''));
  assert.ok(days.map((d) => `Velquin-backup-${d}.vqbak`).includes(download.suggestedFilename()), download.suggestedFilename());
  await toasted(ann, 'Making the backup…');
  const size = readFileSync(path).length;
  await toasted(ann, `Backup saved: ${download.suggestedFilename()} (${(size / 1048576).toFixed(1)} MB)`);
  assert.ok(Math.abs((await stored(ann, 'vq.lastBackup')) - Date.now()) < 600000);
  await openSettings(ann);
  assert.equal(await rowValue(ann, 'Backup & restore'), '');
  assert.match(await privacyRow(ann, 'Backup & restore').locator('.dk-sub').textContent(), /^Last backup: /);
  await ann.page.click('#modal .btn:text-is("Done")');

  // the file opens with an independent implementation, and holds what it should
  assert.equal(python({ cmd: 'open', path, password: PASSWORD.trim() }).ok, false, 'the blanks belong to the password');
  const py = python({ cmd: 'open', path, password: PASSWORD });
  assert.ok(py.ok, py.err);
  const bk = py.out;
  assert.deepEqual([bk.flag, bk.keys, bk.app, bk.v], ['1', ['app', 'v', 'made', 'ls', 'files'], 'Velquin', 1]);
  const annLs = await ann.page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
  for (const k of ['vq.me', 'vq.chats', 'vq.ek', 'vq.theme', 'vq.h.' + TRIP]) assert.equal(bk.ls[k], annLs[k], k + ' as stored');
  for (const k of ['vq.lock', 'vq.cs', 'vq.deskLast']) assert.ok(!(k in bk.ls), k + ' is not in a backup');
  assert.ok((bk.ls['vq.h.' + WORK] || '').includes('last words before the backup'), 'every chat wrote its history first');
  const kept = bk.files.find((f) => f.k === TRIP + '|' + fileMid);
  assert.deepEqual([kept.t, kept.size, kept.sha256], ['image/png', PNG.length, sha256(PNG)]);
  assert.ok(kept.w > 0);

  // a second backup without files
  await openBackup(ann);
  await ann.page.click('#modal .bk-check');
  await fields.nth(0).fill('another one');
  await fields.nth(1).fill('another one');
  const [plainDl] = await Promise.all([ann.page.waitForEvent('download', WAIT), ann.page.click('#modal .btn:text-is("Create backup")')]);
  const plainPath = join(dir, 'nofiles.vqbak');
  await plainDl.saveAs(plainPath);
  assert.deepEqual(python({ cmd: 'open', path: plainPath, password: 'another one' }).out.files, []);
  await bob.close();
  await ann.close();

  // a new device with a lock of its own and a kept file of its own restores the backup
  const cal = await person('Cal', 'calBACK1', { items: { 'vq.lock': lockFor('2468'), 'vq.cs': 'calDeviceSalt' } });
  await unlockWith(cal, '2468');
  await cal.page.evaluate(() => window.vq.idb.put('look:wall', { blob: new Blob(['wallpaper'], { type: 'image/jpeg' }) }));
  const calLock = await stored(cal, 'vq.lock');
  await openBackup(cal);
  await cal.page.click('#modal .btn:text-is("Restore…")');
  await cal.page.locator('#modal h2', { hasText: 'Restore from backup' }).waitFor(WAIT);
  await restoreFile(cal, null, '');
  await toasted(cal, 'Choose the backup file');
  const notBackup = join(dir, 'photo.vqbak');
  writeFileSync(notBackup, PNG);
  await restoreFile(cal, notBackup, '');
  await toasted(cal, 'This is not a Velquin backup file');
  await restoreFile(cal, path, PASSWORD.trim());
  await toasted(cal, 'Wrong password');
  assert.equal(await cal.page.inputValue('#modal .bk-field'), '');
  await Promise.all([cal.page.waitForEvent('load', WAIT), restoreFile(cal, path, PASSWORD)]);

  // this device's lock stays: Ann's PIN does not open it, Cal's does
  await cal.page.locator('.lk').waitFor(WAIT);
  await typeKeys(cal, '1357');
  await lineIs(cal, 'Wrong PIN');
  await unlockWith(cal, '2468');
  await cal.page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', TRIP, WAIT);
  await cal.page.waitForFunction(
    ([s, mid]) => window.rooms.get(s).msgs.find((m) => m.mid === mid)?.att?.state === 'done',
    [TRIP, fileMid],
    WAIT,
  );
  const now = await cal.page.evaluate(async ([trip, work]) => ({
    me: window.me.id,
    chats: window.chats.map((c) => c.secret),
    trip: window.rooms.get(trip).msgs.map((m) => m.text).filter(Boolean),
    work: window.rooms.get(work).msgs.map((m) => m.text),
    ls: Object.fromEntries(Object.entries(localStorage)),
    wall: await (await window.vq.idb.get('look:wall'))?.blob.text(),
  }), [TRIP, WORK]);
  assert.equal(now.me, 'annBACK1');
  assert.deepEqual(now.chats, [TRIP, WORK]);
  assert.ok(now.trip.includes('hi Ann, from Bob'));
  assert.ok(now.work.includes('last words before the backup'));
  assert.equal(now.ls['vq.ek'], annLs['vq.ek'], 'the personal key pair came along');
  assert.equal(now.ls['vq.theme'], '"dark"');
  assert.deepEqual(JSON.parse(now.ls['vq.lock']), calLock);
  assert.equal(now.ls['vq.cs'], '"calDeviceSalt"');
  assert.equal(now.wall, 'wallpaper', 'a kept file the backup does not hold stays');
  await cal.close();
});

test('backups made elsewhere: a plain (uncompressed) one restores without touching other kept files; a damaged one is refused', async () => {
  const dan = await person('Dan', 'danBACK1', { items: { 'vq.cs': 'danDeviceSalt' } });
  await dan.page.evaluate(() => window.vq.idb.put('LockBackupChatSecret_09|old', { blob: new Blob(['old kept file']), t: 7 }));
  const payload = {
    app: 'Velquin', v: 1, made: 1700000000000,
    ls: {
      'vq.me': JSON.stringify({ id: 'pyIdent1', name: 'Py', color: '#e17076', photo: null, ph: '' }),
      'vq.chats': JSON.stringify([{ secret: WORK, name: 'Work', created: 1 }]),
      ['vq.h.' + WORK]: JSON.stringify([{ mid: 'pyMsg1', from: 'pyIdent1', name: 'Py', color: '#e17076', ts: 1700000000000, text: 'made by python' }]),
      'vq.lock': JSON.stringify(lockFor('0000')), // never brought along
      'vq.cs': '"not this device"',
      'vq.nameAsked': '1',
    },
    files: [{ k: WORK + '|pyMsg1', t: 'text/plain', d: Buffer.from('python bytes').toString('base64'), w: 0 }],
  };
  const plainPath = join(dir, 'python-plain.vqbak');
  assert.ok(python({ cmd: 'make', path: plainPath, password: 'python pw', payload, flag: '0' }).ok);
  const badPath = join(dir, 'python-damaged.vqbak');
  assert.ok(python({ cmd: 'make', path: badPath, password: 'python pw', payload: { app: 'Other', ls: {} }, flag: '1' }).ok);
  const csBefore = await stored(dan, 'vq.cs');

  await openBackup(dan);
  await dan.page.click('#modal .btn:text-is("Restore…")');
  await restoreFile(dan, badPath, 'python pw');
  await toasted(dan, 'The backup file is damaged');
  await Promise.all([dan.page.waitForEvent('load', WAIT), restoreFile(dan, plainPath, 'python pw')]);
  await dan.page.waitForFunction(() => window.me && window.me.id === 'pyIdent1', null, WAIT);
  const r = await dan.page.evaluate(async ([work]) => ({
    locked: !!document.querySelector('.lk'),
    lock: localStorage.getItem('vq.lock'),
    cs: JSON.parse(localStorage.getItem('vq.cs')),
    texts: window.rooms.get(work).msgs.map((m) => m.text),
    pyFile: await (await window.vq.idb.get(work + '|pyMsg1'))?.blob.text(),
    pyTime: (await window.vq.idb.get(work + '|pyMsg1'))?.t,
    old: await (await window.vq.idb.get('LockBackupChatSecret_09|old'))?.blob.text(),
  }), [WORK]);
  assert.deepEqual([r.locked, r.lock], [false, null], 'no lock comes from another device');
  assert.equal(r.cs, csBefore);
  assert.equal(r.cs, 'danDeviceSalt');
  assert.deepEqual(r.texts, ['made by python']);
  assert.equal(r.pyFile, 'python bytes');
  assert.ok(r.pyTime > 1700000000000, 'a file without a time is stored with the time of the restore');
  assert.equal(r.old, 'old kept file');
  await dan.close();
});

test('under the desktop host the backup goes through the host into its downloads', async () => {
  host.calls.length = 0;
  host.saved = null;
  const eli = await person('Eli', 'eliBACK1', { desk: true, items: { 'vq.theme': 'light' } });
  await eli.page.click('#setBtn');
  await eli.page.locator('#modal .pv-sec').waitFor(WAIT);
  await privacyRow(eli, 'Backup & restore').click();
  await eli.page.locator('#modal .bk-field').first().waitFor(WAIT);
  await eli.page.locator('#modal .bk-field').nth(0).fill('desk backup');
  await eli.page.locator('#modal .bk-field').nth(1).fill('desk backup');
  await eli.page.click('#modal .btn:text-is("Create backup")');
  await eli.page.waitForFunction(() => window.__toasts.some((t) => t.startsWith('Backup saved: ')), null, WAIT);
  const saveCalls = host.calls.filter((c) => 'mowc'.includes(c) && c.length === 1);
  assert.deepEqual([saveCalls[0], saveCalls[1], saveCalls.at(-1)], ['m', 'o', 'c']);
  assert.match(host.name, /^Velquin-backup-\d{8}\.vqbak$/);
  const path = join(dir, 'desk.vqbak');
  writeFileSync(path, Buffer.concat(host.saved));
  const py = python({ cmd: 'open', path, password: 'desk backup' });
  assert.ok(py.ok, py.err);
  assert.equal(py.out.ls['vq.theme'], '"light"');
  assert.ok(await eli.page.evaluate(() => localStorage.getItem('vq.deskLast') !== null), 'the page polled the host');
  assert.ok(!('vq.deskLast' in py.out.ls), 'the poll time is not in a backup');
  await eli.close();
});

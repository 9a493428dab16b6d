// Copying, forwarding, multi-selection, stars, message info, sharing and the paste chip in real
// headless Chromium: Ann and Bob share four chats through a real Aedes broker on loopback.
// In "Club" only admins may send and Ann is none. A third person, Cy, reads the page from an
// address whose permissions policy blocks the clipboard. Screenshots go to /tmp/shots-actions.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { shooter } from './helpers/shots.mjs';
import { fixtures, pageHtml, profile } from './fixtures.mjs';

const TRIP = 'ActionsTestChatSecret01';
const WORK = 'ActionsTestChatSecret02';
const HOME = 'ActionsTestChatSecret03';
const CLUB = 'ActionsTestChatSecret04';
const ALL = [TRIP, WORK, HOME, CLUB];
const ANN = 'annAAAA1';
const BOB = 'bobBBBB1';
const CY = 'cyCCCCC1';
const SHOTS = '/tmp/shots-actions';
const WAIT = { timeout: 20000 };
const DAY = 86400000;

// "/locked" is the same page under a policy that refuses the clipboard
const fx = fixtures({
  brokers: 1,
  pageOptions: {
    handle(req, res) {
      if (!req.url.startsWith('/locked')) return false;
      const policy = 'clipboard-write=(), clipboard-read=()';
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'permissions-policy': policy }).end(pageHtml());
      return true;
    },
  },
});

let ann, bob;


// Club: only admins send, and Bob is its only admin. `created` orders chats without messages.
const chatRecords = (secrets) =>
  secrets.map((secret, i) => ({
    secret,
    name: { [TRIP]: 'Trip', [WORK]: 'Work', [HOME]: 'Home', [CLUB]: 'Club' }[secret],
    created: { [TRIP]: 1, [WORK]: 3, [HOME]: 2, [CLUB]: 4 }[secret] ?? i,
    ...(secret === CLUB ? { meta: { v: 1, title: 'Club', photo: null, admins: [BOB], removed: [], lockInfo: false, lockSend: true, claim: false, by: BOB } } : {}),
  }));

// Ann's Trip starts with a file whose bytes never reached this device and a call entry.
const tripHistory = () => {
  const t = Date.now() - DAY;
  return [
    {
      mid: 'oldFileMsg01', from: BOB, name: 'Bob', color: '#5fb84a', ts: t, text: '', reply: null, edited: false, reacts: {}, seenBy: [],
      card: null, fwd: false, votes: null, star: false, att: { kind: 'file', name: 'old-report.pdf', mime: 'application/pdf', size: 48000, dur: 0, p2p: null },
    },
    {
      mid: 'call-oldCall01', from: ANN, name: 'Ann', color: '#e17076', ts: t + 60000, text: '', reply: null, edited: false, reacts: {}, seenBy: [],
      card: { type: 'call', video: false, dir: 'out', missed: false, declined: false, dur: 65, note: '' }, fwd: false, votes: null, star: false, att: null,
    },
  ];
};

before(async () => {
  await fx.ready;
  ann = await person('Ann', ANN, '#e17076', ALL, { history: { [TRIP]: tripHistory() } });
  bob = await person('Bob', BOB, '#5fb84a', ALL);
  for (const s of ALL) await bothOnline(s);
});

after(() => {
  for (const p of [ann, bob]) if (p) assert.deepEqual(p.errors, [], p.name + ' had page errors');
});

// ---------------------------------------------------------------- people

// Every showing of the toast, repeats of one text included, for toastSays to take off one
// by one. The fixtures' record adds a text only when it differs from the last one kept, so
// it cannot tell a repeat from a toast that is still showing.
function recordShowings() {
  window.__shown = [];
  new MutationObserver((records) => {
    const el = document.getElementById('toast');
    if (el?.classList.contains('show') && records.some((r) => r.target === el || r.target.parentNode === el)) window.__shown.push(el.textContent);
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
}

/** A person in a browser context of their own with the chats saved; `path` "locked" refuses the clipboard. */
async function person(name, id, color, secrets, { history = {}, path = '', open = TRIP } = {}) {
  const p = await fx.person({
    me: profile(id, name, color),
    chats: chatRecords(secrets),
    items: Object.fromEntries(Object.entries(history).map(([s, list]) => ['vq.h.' + s, list])),
    context: { timezoneId: 'Europe/Berlin', locale: 'en-GB', acceptDownloads: true },
    permissions: path ? undefined : ['clipboard-read', 'clipboard-write'],
    init: [[recordShowings]],
    hash: path,
  });
  await ready(p, secrets, open);
  return p;
}

// Waits for the chats to come online, logs every new own message and opens a chat.
async function ready(p, secrets, open) {
  for (const s of secrets) await p.page.waitForFunction((x) => window.rooms.get(x)?.status === 'online', s, WAIT);
  await p.page.evaluate(() => {
    window.sent = [];
    for (const room of window.rooms.values()) {
      const send = room.sendMsg.bind(room);
      room.sendMsg = (args) => {
        const m = send(args);
        window.sent.push({ chat: room.chat.name, text: m.text, file: m.att ? m.att.name : '', fwd: m.fwd, card: m.card ? m.card.type : '' });
        return m;
      };
    }
  });
  if (open) await openChat(p, open);
}

const bothOnline = (secret) =>
  Promise.all([[ann, BOB], [bob, ANN]].map(([p, other]) =>
    p.page.waitForFunction(([s, o]) => window.rooms.get(s).members.get(o)?.online, [secret, other], WAIT)));

const openChat = (p, secret) => p.page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), secret);

// ---------------------------------------------------------------- page helpers

const midRow = (page, mid) => page.locator(`.msg-row[data-mid="${mid}"]`);

/** Opens a message's menu with a right-click and picks an item. */
async function menu(page, rowLoc, item) {
  await rowLoc.locator('.bubble').click({ button: 'right' });
  await page.getByRole('menuitem', { name: item, exact: true }).click();
}

async function chatMenu(page, item) {
  await page.getByRole('button', { name: 'Chat menu' }).click();
  await page.getByRole('menuitem', { name: item, exact: true }).click();
}

// Waits for the toast and takes it off the record, so a later one with the same text counts anew.
const toastSays = (page, text) =>
  page.waitForFunction((t) => {
    const i = window.__shown.indexOf(t);
    if (i < 0) return false;
    window.__shown.splice(i, 1);
    return true;
  }, text, { ...WAIT, polling: 50 });

const selCount = (page) => page.locator('#selBar .sel-count').textContent();
const selAct = (page, label) => page.locator('#selBar').getByRole('button', { name: label, exact: true });
const dialog = (page) => page.getByRole('dialog');
const clipboardText = (page) => page.evaluate(() => navigator.clipboard.readText());

/**
 * The system clipboard's item types once they hold `type`. Polled in one evaluation: an
 * async predicate in waitForFunction would count its promise as the answer at once.
 */
const clipboardTypes = (page, type) =>
  page.evaluate(async ([t, ms]) => {
    const end = Date.now() + ms;
    for (;;) {
      const [item] = await navigator.clipboard.read();
      if (item?.types.includes(t) || Date.now() > end) return item ? [...item.types] : [];
      await new Promise((r) => setTimeout(r, 50));
    }
  }, [type, WAIT.timeout]);

/** Own messages logged since `from` as [chat, text or file, forwarded]. */
const sentSince = (p, from) => p.page.evaluate((n) => window.sent.slice(n).map((s) => [s.chat, s.file || s.text, s.fwd]), from);
const sentCount = (p) => p.page.evaluate(() => window.sent.length);

/** The SHA-256 of a message's file bytes, hex. */
const fileHash = (page, secret, mid) =>
  page.evaluate(async ([s, id]) => {
    const m = window.rooms.get(s).byId.get(id);
    const d = new Uint8Array(await crypto.subtle.digest('SHA-256', await m.att.blob.arrayBuffer()));
    return [...d].map((b) => b.toString(16).padStart(2, '0')).join('');
  }, [secret, mid]);

/** Bob sends a file (and optionally text and a card) in a chat through the room engine; gives its id. */
const bobSends = (secret, { name, kind, text = '', card = null, png = false, size = 3000 }) =>
  bob.page.evaluate(async ([s, o]) => {
    let blob;
    if (o.png) {
      const c = new OffscreenCanvas(64, 48);
      const g = c.getContext('2d');
      g.fillStyle = '#f3a712';
      g.fillRect(0, 0, 64, 48);
      g.fillStyle = '#2b59c3';
      g.fillRect(8, 8, 30, 20);
      blob = await c.convertToBlob({ type: 'image/png' });
    } else {
      const bytes = new Uint8Array(o.size);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 255;
      blob = new Blob([bytes], { type: 'text/plain' });
    }
    const att = { kind: o.kind, name: o.name, mime: blob.type, size: blob.size, dur: 0 };
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return window.rooms.get(s).sendMsg({ text: o.text, att, bytes, blob, card: o.card }).mid;
  }, [secret, { name, kind, text, card, png, size }]);

const bobSays = (secret, text) => bob.page.evaluate(([s, t]) => window.rooms.get(s).sendMsg({ text: t }).mid, [secret, text]);

/** Waits until Ann holds the message with its file on this device. */
const annHas = (secret, mid, file = false) =>
  ann.page.waitForFunction(([s, id, f]) => {
    const m = window.rooms.get(s).byId.get(id);
    return !!m && (!f || (m.att && m.att.state === 'done' && !!m.att.blob));
  }, [secret, mid, file], WAIT);

async function typeIn(p, text) {
  await p.page.locator('#msgInput').fill(text);
  await p.page.locator('#msgInput').press('Enter');
  return p.page.evaluate((t) => window.active.msgs.findLast((m) => m.text === t).mid, text);
}

/** Settles the page's finite animations, so a screenshot shows where things end up. */
const shot = shooter(SHOTS);

// ---------------------------------------------------------------- tests

let agenda, notes; // two of Bob's messages in Trip that later tests use too

test('forwarding two messages to three chats sends six, chat by chat, each forwarded, files included', async () => {
  agenda = await bobSays(TRIP, 'Forward me: the agenda for Monday');
  notes = await bobSends(TRIP, { name: 'notes.txt', kind: 'file', size: 3000 });
  await annHas(TRIP, agenda);
  await annHas(TRIP, notes, true);

  // "Select" from the message menu, then a tap on the file card selects it rather than saving it
  await menu(ann.page, midRow(ann.page, agenda), 'Select');
  assert.equal(await selCount(ann.page), '1 selected');
  assert.equal(await ann.page.locator('.chat-head').isHidden(), true, 'the bar takes the header’s place');
  await midRow(ann.page, notes).locator('.file-card, .bubble').first().click();
  assert.equal(await selCount(ann.page), '2 selected');
  assert.equal(await ann.page.locator('.msg-row.selected').count(), 2);

  await selAct(ann.page, 'Forward').click();
  const d = dialog(ann.page);
  assert.equal(await d.locator('h2').textContent(), 'Forward 2 messages');
  // the open chat first, then by newest; Club (admins only) is not offered
  assert.deepEqual(await d.locator('.fw-name').allTextContents(), ['Trip', 'Work', 'Home']);
  assert.equal(await d.locator('.fw-row .avatar').first().evaluate((el) => el.style.width), '36px');
  const send = d.locator('.fw-send');
  assert.equal(await send.textContent(), 'Send');
  await send.click();
  await toastSays(ann.page, 'Choose at least one chat');
  for (const name of ['Trip', 'Work', 'Home']) await d.locator('.fw-row', { hasText: name }).click();
  assert.equal(await send.textContent(), 'Send to 3');
  await shot(ann.page, 'forward-picker-desktop-light.png');

  const from = await sentCount(ann);
  await send.click();
  await toastSays(ann.page, 'Forwarded to 3 chats');
  assert.equal(await ann.page.locator('#selBar').isHidden(), true, 'the selection ended');
  assert.equal(await ann.page.locator('.msg-row.selected').count(), 0);
  assert.deepEqual(await sentSince(ann, from), [
    ['Trip', 'Forward me: the agenda for Monday', true], ['Trip', 'notes.txt', true],
    ['Work', 'Forward me: the agenda for Monday', true], ['Work', 'notes.txt', true],
    ['Home', 'Forward me: the agenda for Monday', true], ['Home', 'notes.txt', true],
  ]);

  // Bob gets all six, each from Ann, marked forwarded, the file with the very same bytes
  const original = await fileHash(bob.page, TRIP, notes);
  for (const s of [TRIP, WORK, HOME]) {
    const got = await bob.page.waitForFunction((x) => {
      const list = window.rooms.get(x).msgs.filter((m) => m.fwd && m.from === 'annAAAA1' && (m.text.startsWith('Forward me') || m.att?.name === 'notes.txt'));
      return list.length === 2 && list.every((m) => !m.att || m.att.state === 'done') && list.map((m) => ({ mid: m.mid, text: m.text, file: m.att ? m.att.name + ' ' + m.att.size : '' }));
    }, s, WAIT);
    const [text, file] = await got.jsonValue();
    assert.deepEqual([text.text, text.file, file.text, file.file], ['Forward me: the agenda for Monday', '', '', 'notes.txt 3000']);
    assert.equal(await fileHash(bob.page, s, file.mid), original);
  }
  await openChat(bob, WORK);
  await bob.page.locator('.msg-row .m-fwd').first().waitFor(WAIT);
  assert.equal(await bob.page.locator('.msg-row .m-fwd').count(), 2);
  assert.deepEqual(await bob.page.locator('.msg-row .m-fwd').first().textContent(), 'Forwarded');
});

let sunset, sticker;

test('a photo with text forwards as two messages; a sticker keeps its card; calls and missing files cannot go', async () => {
  sunset = await bobSends(TRIP, { name: 'sun.png', kind: 'img', png: true, text: 'Sunset from the hill' });
  sticker = await bobSends(TRIP, { name: 'sticker.png', kind: 'img', png: true, card: { type: 'sticker' } });
  await annHas(TRIP, sunset, true);
  await annHas(TRIP, sticker, true);

  // Forward from the message menu: one chat ticked
  let from = await sentCount(ann);
  await menu(ann.page, midRow(ann.page, sunset), 'Forward');
  assert.equal(await dialog(ann.page).locator('h2').textContent(), 'Forward message');
  await dialog(ann.page).locator('.fw-row', { hasText: 'Work' }).click();
  assert.equal(await dialog(ann.page).locator('.fw-send').textContent(), 'Send to 1');
  await dialog(ann.page).locator('.fw-send').click();
  await toastSays(ann.page, 'Forwarded to 1 chat');
  assert.deepEqual(await sentSince(ann, from), [['Work', 'sun.png', true], ['Work', 'Sunset from the hill', true]]);
  const work = await bob.page.waitForFunction((s) => {
    const list = window.rooms.get(s).msgs.filter((m) => m.fwd && (m.att?.name === 'sun.png' || m.text === 'Sunset from the hill'));
    return list.length === 2 && list[0].att?.state === 'done' && list.map((m) => [m.att ? m.att.kind : '', m.text]);
  }, WORK, WAIT);
  assert.deepEqual(await work.jsonValue(), [['img', ''], ['', 'Sunset from the hill']]);

  from = await sentCount(ann);
  await menu(ann.page, midRow(ann.page, sticker), 'Forward');
  await dialog(ann.page).locator('.fw-row', { hasText: 'Home' }).click();
  await dialog(ann.page).locator('.fw-send').click();
  await toastSays(ann.page, 'Forwarded to 1 chat');
  assert.deepEqual(await sentSince(ann, from), [['Home', 'sticker.png', true]]);
  const home = await bob.page.waitForFunction((s) => {
    const m = window.rooms.get(s).msgs.findLast((x) => x.att?.name === 'sticker.png');
    return m && m.att.state === 'done' && [m.fwd, m.card && m.card.type, m.from];
  }, HOME, WAIT);
  assert.deepEqual(await home.jsonValue(), [true, 'sticker', ANN]);

  // the call entry and the file that never reached this device: nothing to forward
  await chatMenu(ann.page, 'Select messages');
  await midRow(ann.page, 'call-oldCall01').locator('.bubble').click();
  await midRow(ann.page, 'oldFileMsg01').locator('.bubble').click();
  assert.equal(await selCount(ann.page), '2 selected');
  from = await sentCount(ann);
  await selAct(ann.page, 'Forward').click();
  await toastSays(ann.page, 'Download the file first, then forward it');
  assert.equal(await dialog(ann.page).count(), 0);
  assert.equal(await sentCount(ann), from);
  await ann.page.locator('#selBar').getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await ann.page.locator('#selBar').isHidden(), true);
});

test('multi-selection: both menus start it, taps toggle (pictures and calls too), Escape and other chats end it', async () => {
  await openChat(ann, TRIP);
  await chatMenu(ann.page, 'Select messages');
  assert.equal(await selCount(ann.page), 'Tap messages to select');
  assert.equal(await ann.page.locator('#selBar .sel-acts').isHidden(), true, 'no actions with nothing selected');

  // the picture and the call entry toggle instead of opening the viewer or calling
  await midRow(ann.page, sunset).locator('img').first().click();
  assert.equal(await selCount(ann.page), '1 selected');
  assert.equal(await ann.page.locator('.lightbox').count(), 0);
  await midRow(ann.page, 'call-oldCall01').locator('.call-card').click();
  assert.equal(await selCount(ann.page), '2 selected');
  assert.deepEqual(await ann.page.locator('#selBar .sel-act').allTextContents(), ['Copy', 'Star', 'Forward', 'Delete']);
  await midRow(ann.page, sunset).locator('.bubble').click({ button: 'right' });
  assert.equal(await selCount(ann.page), '1 selected', 'a right-click toggles too');
  assert.equal(await ann.page.locator('#menu').isHidden(), true);

  await ann.page.keyboard.press('Escape');
  assert.equal(await ann.page.locator('#selBar').isHidden(), true);
  assert.equal(await ann.page.locator('.chat-head').isVisible(), true);
  assert.equal(await ann.page.locator('.msg-row.selected').count(), 0);

  // another chat opening ends it; a tap then opens the menu again
  await menu(ann.page, midRow(ann.page, agenda), 'Select');
  assert.equal(await selCount(ann.page), '1 selected');
  await openChat(ann, WORK);
  assert.equal(await ann.page.locator('#selBar').isHidden(), true);
  await openChat(ann, TRIP);
  assert.equal(await ann.page.locator('.msg-row.selected').count(), 0);
  await midRow(ann.page, agenda).locator('.bubble').click();
  await ann.page.locator('#menu:not([hidden])').waitFor(WAIT);
  await ann.page.keyboard.press('Escape');
});

test('deleting a selection: own messages for everyone or here; mixed ones only from this device', async () => {
  await openChat(bob, TRIP);
  const one = await typeIn(ann, 'delete me one');
  const two = await typeIn(ann, 'delete me two');
  await bob.page.waitForFunction(([s, ids]) => ids.every((id) => window.rooms.get(s).byId.has(id)), [TRIP, [one, two]], WAIT);

  await menu(ann.page, midRow(ann.page, two), 'Select');
  await midRow(ann.page, one).locator('.bubble').click();
  await selAct(ann.page, 'Delete').click();
  const d = dialog(ann.page);
  assert.equal(await d.locator('h2').textContent(), 'Delete 2 messages?');
  assert.equal(await d.locator('.card-body').textContent(), 'Delete them for everyone, or only from this device.');
  assert.deepEqual(await d.locator('.card-actions button').allTextContents(), ['Cancel', 'Delete for everyone', 'Delete from this device']);
  assert.equal(await d.getByRole('button', { name: 'Delete for everyone' }).getAttribute('class'), 'btn danger');
  await d.getByRole('button', { name: 'Delete for everyone' }).click();
  assert.equal(await ann.page.locator('#selBar').isHidden(), true);
  await bob.page.waitForFunction(([s, ids]) => ids.every((id) => !window.rooms.get(s).byId.has(id)), [TRIP, [one, two]], WAIT);
  assert.equal(await midRow(ann.page, one).count() + (await midRow(ann.page, two).count()), 0);

  // one own and one of Bob's: only from this device, and Bob keeps both
  const mine = await typeIn(ann, 'keep mine for Bob');
  const his = await bobSays(TRIP, 'Bob keeps this one');
  await annHas(TRIP, his);
  await bob.page.waitForFunction(([s, id]) => window.rooms.get(s).byId.has(id), [TRIP, mine], WAIT);
  await menu(ann.page, midRow(ann.page, his), 'Select');
  await midRow(ann.page, mine).locator('.bubble').click();
  await selAct(ann.page, 'Delete').click();
  assert.equal(await d.locator('h2').textContent(), 'Delete 2 messages?');
  assert.equal(await d.locator('.card-body').textContent(), 'They will be removed from this device.');
  assert.deepEqual(await d.locator('.card-actions button').allTextContents(), ['Cancel', 'Delete from this device']);
  await d.getByRole('button', { name: 'Delete from this device' }).click();
  assert.equal(await midRow(ann.page, mine).count() + (await midRow(ann.page, his).count()), 0);
  assert.equal(await ann.page.locator('#selBar').isHidden(), true);

  // a single one: the title counts one; Cancel leaves everything as it was
  await menu(ann.page, midRow(ann.page, agenda), 'Select');
  await selAct(ann.page, 'Delete').click();
  assert.equal(await d.locator('h2').textContent(), 'Delete 1 message?');
  await d.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await selCount(ann.page), '1 selected');
  await ann.page.keyboard.press('Escape');

  // Bob never lost his copies of the local deletion
  const kept = await bob.page.evaluate(([s, ids]) => ids.map((id) => window.rooms.get(s).byId.has(id)), [TRIP, [mine, his]]);
  assert.deepEqual(kept, [true, true]);
});

test('stars: from the menu and the selection, kept over a reload, listed newest first, a tap jumps', async () => {
  await openChat(ann, TRIP);
  await chatMenu(ann.page, 'Starred messages');
  assert.equal(await dialog(ann.page).locator('h2').textContent(), 'Starred messages');
  assert.equal(await dialog(ann.page).locator('.card-body').textContent(), '★No starred messages yet. Tap a message › Star to keep it here.');
  await shot(ann.page, 'starred-empty-desktop-light.png');
  await dialog(ann.page).getByRole('button', { name: 'Close' }).last().click();

  await menu(ann.page, midRow(ann.page, agenda), 'Star');
  await toastSays(ann.page, 'Starred');
  assert.equal(await midRow(ann.page, agenda).locator('.m-star').count(), 1);

  // one of the two is starred: Star stars both; again: unstars both
  const starred = () => ann.page.evaluate(([s, ids]) => ids.map((id) => window.rooms.get(s).byId.get(id).star), [TRIP, [agenda, sunset]]);
  for (const [want, says] of [[[true, true], 'Starred'], [[false, false], 'Unstarred'], [[true, true], 'Starred']]) {
    await menu(ann.page, midRow(ann.page, sunset), 'Select');
    await midRow(ann.page, agenda).locator('.bubble').click();
    await selAct(ann.page, 'Star').click();
    await toastSays(ann.page, says);
    assert.deepEqual(await starred(), want);
    assert.equal(await ann.page.locator('#selBar').isHidden(), true);
  }
  assert.equal(await ann.page.locator('.msg-row .m-star').count(), 2);

  // the stars are local: Bob's copies have none
  assert.deepEqual(await bob.page.evaluate(([s, ids]) => ids.map((id) => window.rooms.get(s).byId.get(id).star), [TRIP, [agenda, sunset]]), [false, false]);

  await ann.page.reload();
  await ready(ann, [TRIP, WORK, HOME, CLUB], WORK);
  assert.deepEqual(await starred(), [true, true]);

  // listed newest first, each with the star, the sender, the day and time and the text or preview
  await ann.page.evaluate((s) => window.vqHooks.starredModal(window.rooms.get(s)), TRIP);
  const expected = await ann.page.evaluate(([s, ids]) => ids.map((id) => {
    const m = window.rooms.get(s).byId.get(id);
    return '★ Bob · Today ' + new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' }).format(m.ts);
  }), [TRIP, [sunset, agenda]]);
  const rows = dialog(ann.page).locator('.st-row');
  assert.deepEqual(await rows.locator('.st-head').allTextContents(), expected);
  assert.deepEqual(await rows.locator('.st-body').allTextContents(), ['Sunset from the hill', 'Forward me: the agenda for Monday']);
  await shot(ann.page, 'starred-desktop-light.png');

  // a tap closes the list, opens Trip and jumps to the message, which flashes
  await rows.nth(1).click();
  assert.equal(await dialog(ann.page).count(), 0);
  await midRow(ann.page, agenda).and(ann.page.locator('.flash')).waitFor(WAIT);
  assert.equal(await ann.page.evaluate(() => window.active.chat.name), 'Trip');
});

test('message info: sender, time, marks, file, delivery, who saw it and who reacted', async () => {
  await openChat(bob, TRIP);
  const mid = await typeIn(ann, 'Info please');
  // Bob has the chat open, so he sees it; he reacts
  await ann.page.waitForFunction(([s, id]) => window.rooms.get(s).byId.get(id)?.seenBy.includes('bobBBBB1'), [TRIP, mid], WAIT);
  await bob.page.waitForFunction(([s, id]) => window.rooms.get(s).byId.has(id), [TRIP, mid], WAIT);
  await bob.page.evaluate(([s, id]) => window.rooms.get(s).react(id, '👍'), [TRIP, mid]);
  await ann.page.waitForFunction(([s, id]) => window.rooms.get(s).byId.get(id)?.reacts['👍']?.length === 1, [TRIP, mid], WAIT);
  await ann.page.evaluate(([s, id]) => window.rooms.get(s).react(id, '👍'), [TRIP, mid]);
  await ann.page.evaluate(([s, id]) => window.rooms.get(s).editMsg(id, 'Info please, edited'), [TRIP, mid]);

  const rowsOf = async (page) => {
    const d = dialog(page);
    const dt = await d.locator('.info-row dt').allTextContents();
    const dd = await d.locator('.info-row dd').allTextContents();
    return Object.fromEntries(dt.map((k, i) => [k, dd[i]]));
  };
  await menu(ann.page, midRow(ann.page, mid), 'Message info');
  assert.equal(await dialog(ann.page).locator('h2').textContent(), 'Message info');
  assert.equal(await dialog(ann.page).locator('.info-quote').textContent(), 'Info please, edited');
  const sent = await ann.page.evaluate(([s, id]) => new Intl.DateTimeFormat(undefined, {
    weekday: 'short', day: 'numeric', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit',
  }).format(window.rooms.get(s).byId.get(id).ts), [TRIP, mid]);
  assert.deepEqual(await rowsOf(ann.page), {
    From: 'You', Sent: sent, Edited: 'yes', Status: 'Seen', 'Seen by': 'Bob', Reactions: '👍 Bob, You',
  });
  assert.match(sent, /\d{4}/);
  await shot(ann.page, 'info-desktop-light.png');
  await dialog(ann.page).locator('.card-actions').getByRole('button', { name: 'Close' }).click();

  // Bob on Ann's forwarded file in Work: from Ann, forwarded, with the file; no delivery rows
  await openChat(bob, WORK);
  const fwdFile = await bob.page.evaluate((s) => window.rooms.get(s).msgs.find((m) => m.fwd && m.att?.name === 'notes.txt').mid, WORK);
  await menu(bob.page, midRow(bob.page, fwdFile), 'Message info');
  const info = await rowsOf(bob.page);
  assert.deepEqual(Object.keys(info), ['From', 'Sent', 'Forwarded', 'File']);
  assert.deepEqual([info.From, info.Forwarded, info.File], ['Ann', 'yes', 'notes.txt · 2.9 KB']);
  assert.equal(await dialog(bob.page).locator('.info-quote').textContent(), 'File');
  await dialog(bob.page).locator('.card-actions').getByRole('button', { name: 'Close' }).click();

  // a message still waiting to send, with nobody having seen it
  const waiting = await ann.page.evaluate((s) => {
    const room = window.rooms.get(s);
    const m = room.msgs.findLast((x) => x.mine && x.text === 'Info please, edited');
    return { ...m, mid: 'x', pending: true, seenBy: [], reacts: {}, edited: false };
  }, TRIP);
  await ann.page.evaluate(([s, m]) => window.vqHooks.msgInfo(window.rooms.get(s), m), [TRIP, waiting]);
  const w = await rowsOf(ann.page);
  assert.deepEqual([w.Status, w['Seen by'], w.Reactions], ['Waiting to send', 'Nobody yet', undefined]);
  await dialog(ann.page).locator('.card-actions').getByRole('button', { name: 'Close' }).click();
});

test('copy: text to the clipboard, a selection as lines oldest first, files through the paste chip', async () => {
  await openChat(ann, TRIP);
  await menu(ann.page, midRow(ann.page, agenda), 'Copy');
  await toastSays(ann.page, 'Copied');
  assert.equal(await clipboardText(ann.page), 'Forward me: the agenda for Monday');

  // three tapped newest first: the lines come out oldest first, the photo as its caption
  await menu(ann.page, midRow(ann.page, sticker), 'Select');
  await midRow(ann.page, agenda).locator('.bubble').click();
  await midRow(ann.page, sunset).locator('.bubble').click();
  await selAct(ann.page, 'Copy').click();
  await toastSays(ann.page, 'Copied 3 messages');
  assert.equal(await ann.page.locator('#selBar').isHidden(), true);
  const lines = await ann.page.evaluate(([s, ids]) => ids.map((id) => {
    const m = window.rooms.get(s).byId.get(id);
    return new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' }).format(m.ts);
  }), [TRIP, [agenda, sunset, sticker]]);
  assert.equal(await clipboardText(ann.page), [
    `[${lines[0]}] Bob: Forward me: the agenda for Monday`,
    `[${lines[1]}] Bob: Sunset from the hill`,
    `[${lines[2]}] Bob: Photo`,
  ].join('\n'));

  // a file goes to the paste chip, shown in any chat where Ann may send
  await menu(ann.page, midRow(ann.page, notes), 'Copy');
  await toastSays(ann.page, 'Copied · open any chat and tap Paste');
  const chip = ann.page.locator('#clipBar');
  assert.equal(await chip.locator('.clip-text').textContent(), 'Paste file · notes.txt');
  assert.equal(await chip.getByRole('button', { name: 'Clear' }).getAttribute('title'), 'Clear');
  await openChat(ann, CLUB);
  assert.equal(await chip.isHidden(), true, 'no paste where only admins send');
  await openChat(ann, WORK);
  assert.equal(await chip.isVisible(), true);
  await shot(ann.page, 'paste-chip-desktop-light.png');
  const from = await sentCount(ann);
  await chip.locator('.clip-main').click();
  await toastSays(ann.page, 'Pasted');
  assert.deepEqual(await sentSince(ann, from), [['Work', 'notes.txt', false]]);
  assert.equal(await chip.isVisible(), true, 'the chip stays for the next chat');
  const pasted = await bob.page.waitForFunction((s) => {
    const m = window.rooms.get(s).msgs.findLast((x) => x.att?.name === 'notes.txt' && !x.fwd);
    return m && m.att.state === 'done' && m.mid;
  }, WORK, WAIT);
  assert.equal(await fileHash(bob.page, WORK, await pasted.jsonValue()), await fileHash(bob.page, TRIP, notes));

  // a photo also goes onto the system clipboard as PNG; a sticker pastes as a sticker
  await openChat(ann, TRIP);
  await menu(ann.page, midRow(ann.page, sunset), 'Copy');
  await toastSays(ann.page, 'Copied · open any chat and tap Paste');
  assert.equal(await chip.locator('.clip-text').textContent(), 'Paste photo · sun.png');
  // the PNG goes onto the system clipboard after the toast
  assert.ok((await clipboardTypes(ann.page, 'image/png')).includes('image/png'));
  await menu(ann.page, midRow(ann.page, sticker), 'Copy');
  await openChat(ann, HOME);
  const before = await sentCount(ann);
  await chip.locator('.clip-main').click();
  await toastSays(ann.page, 'Pasted');
  assert.deepEqual(await ann.page.evaluate((n) => window.sent.slice(n).map((s) => [s.chat, s.file, s.card, s.fwd]), before), [['Home', 'sticker.png', 'sticker', false]]);

  await chip.getByRole('button', { name: 'Clear' }).click();
  assert.equal(await chip.isHidden(), true);
  await openChat(ann, WORK);
  assert.equal(await chip.isHidden(), true);
});

test('share falls back where there is no share sheet: text is copied, a file is saved; refusals say so', async () => {
  assert.equal(await ann.page.evaluate(() => typeof navigator.share), 'undefined', 'this browser has no share sheet');
  await openChat(ann, TRIP);
  await ann.page.evaluate(() => navigator.clipboard.writeText(''));
  await ann.page.evaluate(([s, id]) => window.vqHooks.shareMsg(window.rooms.get(s).byId.get(id)), [TRIP, agenda]);
  await toastSays(ann.page, 'Copied');
  assert.equal(await clipboardText(ann.page), 'Forward me: the agenda for Monday');
  const [download] = await Promise.all([
    ann.page.waitForEvent('download', WAIT),
    ann.page.evaluate(([s, id]) => window.vqHooks.shareMsg(window.rooms.get(s).byId.get(id)), [TRIP, notes]),
  ]);
  assert.equal(download.suggestedFilename(), 'notes.txt');
  assert.equal(readFileSync(await download.path()).length, 3000);

  // Cy's page refuses the clipboard: every copy says so, and the timeline goes on
  const cy = await person('Cy', CY, '#a695e7', [TRIP], { path: 'locked' });
  const text = await bobSays(TRIP, 'Cy cannot copy this');
  await cy.page.waitForFunction(([s, id]) => window.rooms.get(s).byId.has(id), [TRIP, text], WAIT);
  await menu(cy.page, midRow(cy.page, text), 'Copy');
  await toastSays(cy.page, 'Copy not allowed here');
  await menu(cy.page, midRow(cy.page, text), 'Select');
  await selAct(cy.page, 'Copy').click();
  await toastSays(cy.page, 'Copy not allowed here');
  await cy.page.evaluate(([s, id]) => window.vqHooks.shareMsg(window.rooms.get(s).byId.get(id)), [TRIP, text]);
  await toastSays(cy.page, 'Copy not allowed here');
  assert.equal(await midRow(cy.page, text).isVisible(), true);
  await cy.close();
});

test('screenshots: selection, forward picker, starred messages, message info and the paste chip at both sizes, light and dark', async () => {
  const page = ann.page;
  await openChat(ann, TRIP);
  const sizes = [['desktop', { width: 1280, height: 800 }], ['phone', { width: 390, height: 844 }]];
  for (const [size, viewport] of sizes) {
    await page.setViewportSize(viewport);
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      const tag = `${size}-${scheme}`;
      await openChat(ann, TRIP);
      await menu(page, midRow(page, sunset), 'Select');
      await midRow(page, agenda).locator('.bubble').click();
      await shot(page, `selection-${tag}.png`);
      await selAct(page, 'Forward').click();
      await dialog(page).locator('.fw-row', { hasText: 'Work' }).click();
      await shot(page, `forward-${tag}.png`);
      await dialog(page).getByRole('button', { name: 'Cancel' }).click();
      await page.keyboard.press('Escape');
      await page.evaluate((s) => window.vqHooks.starredModal(window.rooms.get(s)), TRIP);
      await shot(page, `starred-${tag}.png`);
      await dialog(page).locator('.card-actions').getByRole('button', { name: 'Close' }).click();
      const own = await page.evaluate((s) => window.rooms.get(s).msgs.findLast((m) => m.mine && m.text).mid, TRIP);
      await menu(page, midRow(page, own), 'Message info');
      await shot(page, `info-${tag}.png`);
      await dialog(page).locator('.card-actions').getByRole('button', { name: 'Close' }).click();
      await menu(page, midRow(page, sunset), 'Copy');
      await openChat(ann, WORK);
      await shot(page, `paste-${tag}.png`);
      await page.locator('#clipBar').getByRole('button', { name: 'Clear' }).click();
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.setViewportSize({ width: 1280, height: 800 });
});

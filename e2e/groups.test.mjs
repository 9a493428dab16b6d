// Chat settings, admins and removal between real headless Chromium pages through a real
// Aedes broker on loopback. A node MQTT subscriber that holds a chat's first secret watches
// its topic and opens what it can with the page's own wire code, as a removed member would.
// Screenshots of Group info go to /tmp/shots-groups.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import WebSocket from 'ws';
import mqttPacket from 'mqtt-packet';
import { derive, openBox, seal, topicOf } from '../page/src/relay/wire.js';
import { fixtures, profile } from './fixtures.mjs';
import { startGate } from '../page/test/helpers/gate.mjs';

const SHOTS = '/tmp/shots-groups';
const ANN = 'Ann00001';
const BOB = 'Bob00002';
const CYD = 'Cyd00003';
const DAN = 'Dan00004';
const NAMES = { [ANN]: 'Ann', [BOB]: 'Bob', [CYD]: 'Cyd', [DAN]: 'Dan' };
const COLORS = { [ANN]: '#e17076', [BOB]: '#5fb84a', [CYD]: '#7b72e9', [DAN]: '#ee7aae' };

mkdirSync(SHOTS, { recursive: true });
const fx = fixtures({ brokers: 1 });

// ---------------------------------------------------------------- people

const meta = (over = {}) => ({ v: 1, title: 'Trip', photo: null, admins: [ANN], removed: [], lockInfo: true, lockSend: false, claim: false, by: ANN, ...over });

/** A stored message, as a history holds it. */
const stored = (mid, from, text, ts) => ({
  mid, from, name: NAMES[from], color: COLORS[from], ts, text, reply: null, edited: false, reacts: {}, seenBy: [], card: null, fwd: false,
  votes: null, star: false, att: null,
});

/**
 * A person with saved chat records `chats` and `extra` more local storage; the page opens and
 * waits for every chat to be online (looked up by the secret it began with, as a chat may move
 * to a new secret as soon as it connects).
 */
const person = (id, chats, extra = {}) => fx.person({ me: profile(id, NAMES[id], COLORS[id]), chats, items: extra });

/** The saved chat that began with secret `s` (it keeps it as key0 after a move), as plain data. */
const chatOf = (p, s) =>
  p.page.evaluate((x) => {
    const c = window.chats.find((k) => k.secret === x || k.key0 === x);
    return c ? JSON.parse(JSON.stringify(c)) : null;
  }, s);

/** Evaluates fn(room, arg) in the page with the room of the chat that began with secret `s`. */
const withRoom = (p, s, fn, arg) => p.room(fn, arg, s);

/** Waits until everyone sees all the others online in the chat and has their keys pinned. */
async function acquainted(people, s) {
  for (const p of people) {
    const others = people.filter((q) => q !== p).map((q) => q.id);
    await p.waitRoom((room, ids) => !!room && ids.every((i) => room.members.get(i)?.online && room.chat.pins && room.chat.pins[i]), others, { secret: s });
  }
}

const toasted = (p, text) => p.waitIn((t) => window.__toasts.includes(t), text, 10000);

/** Sends a text into the chat and waits until every one of `to` holds it. */
async function say(from, s, text, to) {
  await withRoom(from, s, (room, t) => { room.sendMsg({ text: t }); }, text);
  for (const p of to) await p.waitRoom((room, t) => !!room && room.msgs.some((m) => m.text === t), text, { secret: s });
}

/** Opens the chat from the list and Group info from its header. */
async function openInfo(p, name) {
  if (await p.page.locator('#modal').isVisible()) await p.page.keyboard.press('Escape');
  const head = p.page.locator('.chat-head-id');
  const open = (await head.isVisible()) && (await p.page.locator('.chat-head-title').innerText()) === name;
  if (!open) await p.page.locator('.chat-row', { hasText: name }).first().click();
  await head.click();
  await p.page.locator('.gi-card').waitFor({ state: 'visible' });
}

/** A screenshot once the dialogs have finished moving and no toast covers them. */
async function shot(p, name) {
  await p.page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null, { timeout: 5000 });
  await p.page.waitForFunction(() => !document.querySelector('#toast.show'), null, { timeout: 10000 });
  await p.page.screenshot({ path: join(SHOTS, name) });
}

async function setTheme(p, mode) {
  await p.page.evaluate((m) => window.vq.setTheme(m), mode);
}

// ---------------------------------------------------------------- the independent subscriber

/** A plain MQTT client in node, subscribed to a chat's topic with the chat's first secret. */
async function oldKeyHolder(secret) {
  const { roomId, key } = await derive(secret);
  const topic = topicOf(roomId);
  const ws = new WebSocket(fx.urls[0], 'mqtt');
  const parser = mqttPacket.parser({ protocolVersion: 4 });
  const seen = []; // opened objects, in arrival order
  const parts = new Map();
  let onAck = null;
  parser.on('packet', (pkt) => {
    if (pkt.cmd === 'connack' || pkt.cmd === 'suback') onAck?.();
    if (pkt.cmd !== 'publish') return;
    if (pkt.qos === 1) ws.send(mqttPacket.generate({ cmd: 'puback', messageId: pkt.messageId }));
    const f = Buffer.from(pkt.payload);
    if (f.length < 13) return;
    const id = f.subarray(0, 8).toString('hex');
    const idx = f.readUInt16BE(8);
    const count = f.readUInt16BE(10);
    const got = parts.get(id) || new Array(count).fill(null);
    got[idx] = f.subarray(12);
    parts.set(id, got);
    if (got.some((x) => x === null)) return;
    parts.delete(id);
    const body = Buffer.concat(got);
    openBox(key, { iv: body.subarray(0, 12), d: body.subarray(12) })
      .then(({ obj }) => seen.push(obj))
      .catch(() => seen.push({ t: '(sealed under another key)' }));
  });
  ws.on('message', (d) => parser.parse(d));
  await new Promise((r, j) => ws.once('open', r).once('error', j));
  const step = (pkt) => new Promise((resolve) => {
    onAck = resolve;
    ws.send(mqttPacket.generate(pkt));
  });
  await step({ cmd: 'connect', protocolId: 'MQTT', protocolVersion: 4, clean: true, clientId: 'old-key-' + secret.slice(0, 6), keepalive: 0 });
  await step({ cmd: 'subscribe', messageId: 1, subscriptions: [{ topic, qos: 1 }] });
  let marks = 0;
  return {
    seen,
    /** Everything the broker had for this topic before now has been read: a marker of our own comes back. */
    async settle() {
      const rid = 'mark' + ++marks;
      const { iv, d } = await seal(key, { t: 'sync!', rid });
      const frame = Buffer.concat([Buffer.from('0123456789abcdef', 'hex'), Buffer.from([0, 0, 0, 1]), Buffer.from(iv), Buffer.from(d)]);
      frame.writeUInt32BE(marks, 0);
      ws.send(mqttPacket.generate({ cmd: 'publish', topic, payload: frame, qos: 0, retain: false }));
      const end = Date.now() + 10000;
      while (!seen.some((o) => o.t === 'sync!' && o.rid === rid)) {
        if (Date.now() > end) throw new Error('marker did not come back');
        await new Promise((r) => setTimeout(r, 20));
      }
    },
    close: () => ws.close(),
  };
}

// ---------------------------------------------------------------- tests

test('two people tap "Become admin" at the same moment: everyone ends with the smaller id as admin', async () => {
  const S = 'GroupsClaimSecret_00001';
  const chat = { secret: S, name: 'Old chat', created: 1 }; // made by an older version: no record
  const ann = await person(ANN, [chat]);
  const bob = await person(BOB, [chat]);
  const cyd = await person(CYD, [chat]);
  await acquainted([ann, bob, cyd], S);

  // Ann and Bob both claim while neither can hear the other: a real conflict of equal versions
  for (const p of [ann, bob]) {
    await withRoom(p, S, (room) => room.teardown());
    await openInfo(p, 'Old chat');
    assert.match(await p.page.locator('.gi').innerText(), /This chat has no admin yet/);
  }
  await Promise.all([ann, bob].map((p) => p.page.getByRole('button', { name: 'Become admin' }).click()));
  for (const p of [ann, bob]) {
    await toasted(p, 'You are now the admin');
    const c = await chatOf(p, S);
    assert.deepEqual([c.meta.v, c.meta.admins, c.meta.claim], [1, [p.id], true]);
    assert.match(await p.page.locator('.gi-count').innerText(), /you are an admin/);
  }
  // both come back: their claims cross, and every member settles on Ann (the smaller id)
  await Promise.all([ann, bob].map((p) => withRoom(p, S, (room) => room.connect())));
  for (const p of [ann, bob, cyd]) {
    await p.waitIn(([x, id]) => {
      const c = window.chats.find((k) => k.secret === x);
      return c.meta && c.meta.v === 1 && c.meta.admins.length === 1 && c.meta.admins[0] === id;
    }, [S, ANN]);
  }
  // Bob's open Group info followed the change: he is no admin any more
  await bob.page.waitForFunction(() => !/you are an admin/.test(document.querySelector('.gi-count')?.textContent || ''), null, { timeout: 5000 });
  for (const p of [ann, bob, cyd]) await p.close();
});

describe('settings changes and forged keys in a chat with one admin', () => {
  const S = 'GroupsRulesSecret_00002';
  let ann, bob, cyd;

  before(async () => {
    const chat = { secret: S, name: 'Trip', created: 2, meta: meta() };
    ann = await person(ANN, [chat]);
    bob = await person(BOB, [chat]);
    cyd = await person(CYD, [chat]);
    await acquainted([ann, bob, cyd], S);
  });
  after(async () => {
    for (const p of [ann, bob, cyd]) await p?.close();
  });

  test('a non-admin’s rename counts only while name and photo are open to everyone', async () => {
    // Cyd sees the name as text, without a field
    await openInfo(cyd, 'Trip');
    assert.equal(await cyd.page.locator('.gi-name-in').count(), 0);
    assert.equal(await cyd.page.locator('.gi-title').innerText(), 'Trip');
    await cyd.page.keyboard.press('Escape');
    // a record Cyd sends anyway is refused by everyone
    await withRoom(cyd, S, (room, id) => room.send({ t: 'meta', from: id, meta: { ...room.chat.meta, v: 2, title: 'Hijacked', by: id } }), CYD);
    await say(cyd, S, 'after the rename attempt', [ann, bob]);
    for (const p of [ann, bob]) {
      const c = await chatOf(p, S);
      assert.deepEqual([c.name, c.meta.v], ['Trip', 1]);
    }
    // Ann opens name and photo to everyone with the switch
    await openInfo(ann, 'Trip');
    await ann.page.locator('.gi-switch', { hasText: 'Only admins can change the name and photo' }).click();
    for (const p of [ann, bob, cyd]) await p.waitIn((x) => window.chats.find((k) => k.secret === x).meta.lockInfo === false, S);
    await ann.page.keyboard.press('Escape');
    // now Cyd renames through Group info, and everyone takes it
    await openInfo(cyd, 'Trip');
    await cyd.page.locator('.gi-name-in').fill('Beach days');
    await cyd.page.getByRole('button', { name: 'Save' }).click();
    await toasted(cyd, 'Saved');
    for (const p of [ann, bob, cyd]) {
      await p.waitIn((x) => window.chats.find((k) => k.secret === x).name === 'Beach days', S);
      const c = await chatOf(p, S);
      assert.deepEqual([c.meta.v, c.meta.by, c.meta.admins], [3, CYD, [ANN]]);
    }
    // a second change of the rules by Cyd is refused at home already
    await openInfo(cyd, 'Beach days');
    assert.equal(await cyd.page.locator('.gi-switch').count(), 0, 'no admin settings for a member');
    await cyd.page.keyboard.press('Escape');
  });

  test('a "rekey" from a non-admin, or from an admin id with another key, changes nothing', async () => {
    const before = await chatOf(bob, S);
    // Cyd, no admin, seals a secret of its own for Bob; then claims to be Ann with its own key
    await withRoom(cyd, S, async (room, ids) => {
      const g = window.vqGroups;
      const bobKey = room.chat.pins[ids.bob];
      const box = await g.wrapFor(bobKey, 'ForgedSecretForBob_0001');
      const record = { ...room.chat.meta, v: room.chat.meta.v + 1, removed: [] };
      room.send({ t: 'rekey', from: ids.cyd, ek: g.myEk(), meta: record, items: [{ to: ids.bob, ...box }] });
      room.send({ t: 'rekey', from: ids.ann, ek: g.myEk(), meta: record, items: [{ to: ids.bob, ...box }] });
      // and a removal of Bob in Ann's name, with Cyd's key
      room.send({ t: 'rekey', from: ids.ann, ek: g.myEk(), meta: { ...record, removed: [ids.bob] }, items: [] });
    }, { ann: ANN, bob: BOB, cyd: CYD });
    await say(cyd, S, 'after the forged keys', [bob]);
    const now = await chatOf(bob, S);
    assert.equal(now.secret, S);
    assert.deepEqual(now.meta, before.meta);
    assert.equal(now.removedMe, undefined);
    assert.equal(await bob.page.evaluate((x) => window.rooms.get(x).status, S), 'online');
  });
});

describe('removing a member', () => {
  const S = 'GroupsRemoveSecret_0003';
  let ann, bob, cyd, tap, next, photoMid;

  before(async () => {
    const chat = { secret: S, name: 'Trip', created: 3, meta: meta() };
    tap = await oldKeyHolder(S);
    ann = await person(ANN, [chat]);
    bob = await person(BOB, [chat]);
    cyd = await person(CYD, [chat]);
    await acquainted([ann, bob, cyd], S);
    await say(bob, S, 'Hi all', [ann, cyd]);
    // Ann shares a picture: it travels inline and is kept by everyone
    photoMid = await withRoom(ann, S, async (room) => {
      const canvas = new OffscreenCanvas(64, 48);
      const g = canvas.getContext('2d');
      g.fillStyle = '#3483c2';
      g.fillRect(0, 0, 64, 48);
      const blob = await canvas.convertToBlob({ type: 'image/png' });
      const m = await window.vqHooks.sendBlob(room, blob, 'sea.png', 'img');
      return m.mid;
    });
    for (const p of [bob, cyd]) {
      await p.waitIn(([x, mid]) => window.rooms.get(x).byId.get(mid)?.att?.state === 'done', [S, photoMid]);
      await p.waitIn(([x, mid]) => window.vq.idb.get(x + '|' + mid).then((v) => !!v), [S, photoMid]);
    }
  });
  after(async () => {
    tap?.close();
    for (const p of [ann, bob, cyd]) await p?.close();
  });

  test('the admin removes Cyd: Cyd is marked removed, the others move to a new secret with history, files and colour', async () => {
    await openInfo(ann, 'Trip');
    await shot(ann, 'group-info-desktop-light-before.png');
    await ann.page.locator('.gi-row', { hasText: 'Cyd' }).click();
    const items = await ann.page.locator('#menu .mi').allInnerTexts();
    const dm = await ann.page.evaluate(() => typeof window.vqHooks.dmStart === 'function');
    assert.deepEqual(items, [...(dm ? ['Message'] : []), 'Make admin', 'Remove'], 'an admin’s actions on a member');
    await shot(ann, 'member-menu-desktop.png');
    await ann.page.locator('#menu .mi', { hasText: 'Remove' }).click();
    const dialog = ann.page.locator('.gi-dialog');
    await dialog.waitFor({ state: 'visible' });
    assert.equal(await dialog.locator('h2').innerText(), 'Remove Cyd?');
    assert.match(await dialog.innerText(), /Cyd will no longer receive new messages or calls from this chat\./);
    await shot(ann, 'remove-confirm-desktop.png');
    const historyBefore = await withRoom(ann, S, (room) => room.msgs.map((m) => m.mid));
    await dialog.locator('.card-actions .btn', { hasText: 'Remove' }).click();

    await toasted(ann, 'Cyd was removed. Everyone else now uses a new key.');
    await toasted(bob, '“Trip” has a new key: a member was removed');
    await toasted(cyd, 'You were removed from “Trip”');

    const a = await chatOf(ann, S);
    const b = await chatOf(bob, S);
    next = a.secret;
    assert.notEqual(next, S);
    assert.match(next, /^[A-Za-z0-9_-]{22}$/);
    assert.equal(b.secret, next, 'Bob moved to the same secret');
    for (const c of [a, b]) {
      assert.equal(c.key0, S, 'the chat keeps its colour');
      assert.deepEqual(c.meta.removed, [CYD]);
      assert.equal(c.meta.v, 2);
      assert.deepEqual(c.legacy.map((e) => e.secret), [S]);
    }
    assert.deepEqual(a.legacy[0].ids.sort(), [BOB]);
    assert.deepEqual(b.legacy[0].ids.sort(), [ANN]);

    for (const p of [ann, bob]) {
      await p.waitIn((x) => window.rooms.get(x)?.status === 'online', next);
      const here = await withRoom(p, S, (room) => ({
        mids: room.msgs.map((m) => m.mid),
        secret: room.chat.secret,
        oldRoom: window.rooms.has(room.chat.key0),
        oldHistory: localStorage.getItem('vq.h.' + room.chat.key0),
        newHistory: JSON.parse(localStorage.getItem('vq.h.' + room.chat.secret) || '[]').length,
      }));
      assert.deepEqual(here.mids, historyBefore, p.name + ' keeps the history');
      assert.equal(here.oldRoom, false);
      assert.equal(here.oldHistory, null, 'the old copy of the history is gone');
      assert.equal(here.newHistory, historyBefore.length);
      // the picture is kept under the new secret, and shown again after the move
      await p.waitIn(([x, mid]) => window.vq.idb.get(x + '|' + mid).then((v) => !!(v && v.blob)), [next, photoMid]);
      assert.equal(await p.page.evaluate(([x, mid]) => window.vq.idb.get(x + '|' + mid), [S, photoMid]), null);
      await p.waitIn(([x, mid]) => window.rooms.get(x).byId.get(mid)?.att?.state === 'done', [next, photoMid]);
    }
    // the admin watches the old secret for members who were away
    assert.equal(await ann.page.evaluate((x) => window.vqGroups.legacyRooms.has(x), S), true);

    // Cyd: removed, read-only, the old messages still there
    const c = await chatOf(cyd, S);
    assert.equal(c.secret, S);
    assert.equal(c.removedMe.by, ANN);
    assert.equal(await cyd.page.evaluate((x) => window.rooms.get(x).status, S), 'removed');
    assert.ok((await withRoom(cyd, S, (room) => room.msgs.length)) >= 2);
    await cyd.page.locator('.chat-row', { hasText: 'Trip' }).first().click();
    await cyd.page.locator('#lockBar').waitFor({ state: 'visible' });
    assert.equal(await cyd.page.locator('#lockBar').innerText(), 'You were removed from this chat. You can still read the old messages.');
    await shot(cyd, 'removed-member-chat-desktop.png');
    await cyd.page.locator('.chat-head-id').click();
    assert.match(await cyd.page.locator('.gi').innerText(), /You were removed from this chat\. You can still read the old messages, or leave the chat from the ⋮ menu\./);
    await shot(cyd, 'removed-member-info-desktop.png');
    await cyd.page.keyboard.press('Escape');

    // Ann and Bob go on talking on the new secret
    await say(bob, S, 'Only us now', [ann]);
    await say(ann, S, 'Yes, only us', [bob]);
  });

  test('whoever holds the old secret sees nothing new: only the rekey, with no key for Cyd', async () => {
    await tap.settle();
    const kinds = tap.seen.map((o) => o.t);
    assert.ok(kinds.includes('msg'), 'the old topic carried the messages before the move');
    const at = tap.seen.findIndex((o) => o.t === 'rekey');
    assert.ok(at >= 0, 'the rekey went out on the old secret');
    const rekey = tap.seen[at];
    assert.equal(rekey.from, ANN);
    assert.deepEqual(rekey.items.map((i) => i.to), [BOB]);
    assert.deepEqual(rekey.meta.removed, [CYD]);
    const after = tap.seen.slice(at + 1);
    assert.deepEqual(after.filter((o) => o.t === 'msg' || o.t === 'meta'), [], 'nothing new is readable with the old key');
    assert.ok(!JSON.stringify(tap.seen).includes(next), 'the new secret never travels in clear');
    assert.ok(!JSON.stringify(tap.seen).includes('Only us now'));
  });

  test('Group info on phone and desktop, light and dark', async () => {
    for (const [mode, suffix] of [['light', 'light'], ['dark', 'dark']]) {
      await setTheme(ann, mode);
      await ann.page.setViewportSize({ width: 1280, height: 800 });
      await openInfo(ann, 'Trip');
      const text = await ann.page.locator('.gi').evaluate((el) => el.textContent);
      assert.match(text, /2 members · you are an admin/);
      assert.match(text, /Removed/);
      assert.match(text, /Cydremoved · cannot read new messages/);
      await shot(ann, `group-info-desktop-${suffix}.png`);
      await ann.page.keyboard.press('Escape');
      await ann.page.setViewportSize({ width: 390, height: 844 });
      await openInfo(ann, 'Trip');
      await shot(ann, `group-info-phone-${suffix}.png`);
      await ann.page.locator('.gi-card .card-body').evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await shot(ann, `group-info-phone-${suffix}-bottom.png`);
      await ann.page.keyboard.press('Escape');
    }
    await setTheme(ann, 'light');
    await ann.page.setViewportSize({ width: 1280, height: 800 });
  });

  test('leaving a chat takes it, its history and its kept files off the device', async () => {
    await cyd.page.locator('.chat-row', { hasText: 'Trip' }).first().click();
    await cyd.page.getByRole('button', { name: 'Chat menu' }).click();
    await cyd.page.locator('#menu .mi', { hasText: 'Leave chat' }).click();
    assert.equal(await cyd.page.locator('.card h2').innerText(), 'Leave this chat?');
    await cyd.page.locator('.card-actions .btn', { hasText: 'Leave' }).click();
    const left = await cyd.page.evaluate(async ([x, mid]) => ({
      chat: window.chats.some((c) => c.secret === x),
      room: window.rooms.has(x),
      saved: JSON.parse(localStorage.getItem('vq.chats')).some((c) => c.secret === x),
      history: localStorage.getItem('vq.h.' + x),
      file: await window.vq.idb.get(x + '|' + mid),
      open: !!window.active,
    }), [S, photoMid]);
    assert.deepEqual(left, { chat: false, room: false, saved: false, history: null, file: null, open: false });
  });

  test('allowing Cyd back: the admin takes Cyd off the removed list and shows the new QR; Cyd joins again', async () => {
    await openInfo(ann, 'Trip');
    await ann.page.locator('.gi-row.removed', { hasText: 'Cyd' }).getByRole('button', { name: 'Allow back' }).click();
    const dialog = ann.page.locator('.gi-dialog');
    assert.equal(await dialog.locator('h2').innerText(), 'Allow Cyd back?');
    assert.match(await dialog.innerText(), /If Cyd already tried the new link before you allowed them back/);
    await dialog.getByRole('button', { name: 'Allow back & show QR' }).click();
    await toasted(ann, 'Cyd can join again: send them this QR code or link');
    const link = await ann.page.locator('.link-field').inputValue();
    assert.match(link, new RegExp('#' + next + '&a=[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]{24}$'), 'the share dialog shows the new link with the admin’s key print');
    for (const p of [ann, bob]) await p.waitIn((x) => window.chats.find((k) => k.secret === x).meta.removed.length === 0, next);

    // Cyd opens the new link and is a member again
    await cyd.page.evaluate((x) => { location.hash = x; }, link.slice(link.indexOf('#') + 1));
    await cyd.waitIn((x) => window.rooms.get(x)?.status === 'online', next);
    await cyd.waitIn((x) => window.chats.find((k) => k.secret === x)?.meta?.v === 3, next);
    const c = await chatOf(cyd, next);
    assert.equal(c.name, 'Trip');
    assert.equal(c.removedMe, undefined);
    await say(cyd, next, 'Back again', [ann, bob]);
  });
});

test('a member away during the removal is moved by the admin’s watch of the old secret; watches end after 30 days', async () => {
  const S = 'GroupsAwaySecret_000004';
  const OLD = 'GroupsAncientSecret_005';
  const YOUNG = 'GroupsYoungSecret_00006';
  const day = 86400000;
  const now = Date.now();
  const annChat = {
    secret: S, name: 'Work', created: 4, meta: meta({ title: 'Work' }),
    legacy: [{ secret: OLD, ids: [DAN], t: now - 31 * day }, { secret: YOUNG, ids: [DAN], t: now - day }],
  };
  // Ann knows Dan and Cyd from their messages; Dan's key was never seen
  const ann = await person(ANN, [annChat], {
    ['vq.h.' + S]: [stored('m-dan-1', DAN, 'Dan was here', now - 3 * day), stored('m-cyd-1', CYD, 'Cyd too', now - 2 * day)],
  });
  assert.deepEqual(await ann.page.evaluate(() => [...window.vqGroups.legacyRooms.keys()]), [YOUNG], 'only the young old secret is watched');
  const tap = await oldKeyHolder(S);

  const next = await withRoom(ann, S, async (room, id) => (await window.vqGroups.removeMember(room, id))?.chat.secret, CYD);
  assert.match(next, /^[A-Za-z0-9_-]{22}$/);
  const a = await chatOf(ann, S);
  assert.deepEqual(a.legacy.map((e) => e.secret), [YOUNG, S], 'the expired entry is dropped at the move');
  assert.deepEqual(a.legacy[1].ids.sort(), [DAN]);
  await tap.settle();
  const first = tap.seen.find((o) => o.t === 'rekey');
  assert.deepEqual(first.items, [], 'nobody had a pinned key');

  // Dan comes online on the old secret: Ann's watch pins his key and hands him the new secret
  const dan = await person(DAN, [{ secret: S, name: 'Work', created: 4, meta: meta({ title: 'Work' }) }]);
  await dan.waitIn((x) => window.chats.some((k) => k.secret === x), next);
  await dan.waitIn((x) => window.rooms.get(x)?.status === 'online', next);
  const d = await chatOf(dan, S);
  assert.equal(d.secret, next);
  assert.equal(d.key0, S);
  assert.deepEqual(d.meta.removed, [CYD]);
  assert.equal((await chatOf(ann, S)).pins[DAN], await dan.page.evaluate(() => window.vqGroups.myEk()));
  await tap.settle();
  const handOver = tap.seen.filter((o) => o.t === 'rekey').at(-1);
  assert.deepEqual(handOver.items.map((i) => i.to), [DAN], 'the hand-over is sealed for Dan alone');
  await say(dan, S, 'Made it', [ann]);
  tap.close();
  await ann.close();
  await dan.close();
});

// ================================================================ an invitation before any announcement
// Keys are pinned from announcements only. Bob's link is down while Ann, who knows his key
// from before, joins and invites him privately, then goes away too: the broker keeps the
// invitation for Bob's session, so it reaches him before he ever saw an announcement of
// Ann's. It is turned away with a word; once Ann is back, her announcement pins her key and
// her next re-send opens.

test('an invitation that comes before any announcement of its sender is turned away; the re-send after one opens', async () => {
  const GROUP = 'GroupsDmBeforeHello_007';
  const relay = fx.brokers[0];
  const gates = {};
  const gated = async (id, chats) => {
    gates[id] = fx.track(await startGate(relay.port));
    return fx.person({ me: profile(id, NAMES[id], COLORS[id]), chats, brokers: [gates[id].url] });
  };
  const group = (extra = {}) => ({ secret: GROUP, name: 'Hike', created: 7, ...extra });
  const pinOf = (p, id) => p.page.evaluate(([s, i]) => JSON.parse(localStorage.getItem('vq.chats')).find((c) => c.secret === s).pins?.[i] ?? null, [GROUP, id]);

  const bob = await gated(BOB, [group()]);
  const bobEk = await bob.page.evaluate(() => window.vqGroups.myEk());
  const bobClient = await withRoom(bob, GROUP, (room) => room.cidBase && 'vq' + room.cidBase + '0');
  assert.ok(bobClient, "Bob's link keeps its session at the broker");
  gates[BOB].down();
  await relay.waitClient(bobClient, false);

  const ann = await gated(ANN, [group({ pins: { [BOB]: bobEk } })]);
  const annEk = await ann.page.evaluate(() => window.vqGroups.myEk());
  const topic = await withRoom(ann, GROUP, (room) => room.topic);
  // the invitation is the only durable object in the group: the broker has kept it for Bob
  // once it was published
  const kept = new Promise((resolve) => {
    const on = (packet, client) => {
      if (!client || packet.topic !== topic || packet.qos !== 1) return;
      relay.broker.off('publish', on);
      resolve();
    };
    relay.broker.on('publish', on);
  });
  const S2 = await withRoom(ann, GROUP, async (room, id) => (await window.vqDm.dmStart(room, id, 'Bob'))?.chat.secret, BOB);
  assert.match(S2, /^[A-Za-z0-9_-]{22}$/);
  await kept;
  gates[ANN].down();
  await ann.waitRoom((room) => room.status !== 'online', undefined, { secret: GROUP });

  // Bob is back: the kept invitation arrives; nothing comes of it but the word
  gates[BOB].up();
  await toasted(bob, 'An invitation from Ann could not be checked yet. It opens when they are back online.');
  assert.equal(await withRoom(bob, GROUP, (room, id) => room.chat.pins?.[id] ?? null, ANN), null, 'no key pinned from the invitation');
  assert.equal(await pinOf(bob, ANN), null);
  assert.equal(await bob.page.evaluate(() => window.vqDm.waiting.length), 0);
  assert.equal(await bob.page.evaluate(([s, id]) => window.chats.some((c) => c.secret === s || c.dmWith === id), [S2, ANN]), false, 'no chat added');
  assert.equal(await bob.page.locator('.inv-card').count(), 0);

  // Ann is back: her announcement pins her key, and her re-send opens the invitation
  gates[ANN].up();
  const card = bob.page.locator('.inv-card');
  await card.waitFor({ state: 'visible', timeout: 20000 });
  assert.equal(await pinOf(bob, ANN), annEk);
  assert.deepEqual(await bob.page.evaluate(() => window.vqDm.waiting.map((w) => [w.S2, w.from])), [[S2, ANN]]);
  await card.getByRole('button', { name: 'Accept' }).click();
  await toasted(bob, 'Velquin chat with Ann is ready');
  assert.deepEqual((await chatOf(bob, S2)).dmWith, ANN);
  await ann.close();
  await bob.close();
});

// Delivery through three real Aedes brokers on loopback, with the built page in headless
// Chromium: nothing written is lost while it looks sent, nothing removed comes back, and
// catch-up fills gaps in time order. Ann's links pass through gates the test controls
// (down, cut, black-holed); Bob connects to the brokers directly; Cyd, a third member when
// one is needed, is the page's own room engine in node.
import '../page/test/helpers/page-in-node.mjs';
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { Room } from '../page/src/relay/room.js';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { startGate } from '../page/test/helpers/gate.mjs';
import { device, realClock, waitFor } from '../page/test/helpers/devices.mjs';
import { fixtures } from './fixtures.mjs';

const ANN = { id: 'annAAAA1', name: 'Ann', color: '#5fb84a', photo: null, ph: '' };
const BOB = { id: 'bobBBBB1', name: 'Bob', color: '#e17076', photo: null, ph: '' };

const fx = fixtures({ brokers: 3 });
let gates = [];


before(async () => {
  await fx.ready;
  gates = await Promise.all(fx.brokers.map(async (b) => fx.track(await startGate(b.port))));
});

// ---------------------------------------------------------------- people

/** A person in a browser context of their own, with the chat saved (seeded once per tab). */
const person = (me, secret, brokers, history = []) =>
  fx.person({
    me,
    chats: [{ secret, name: 'Trip', created: 1 }],
    items: history.length ? { ['vq.h.' + secret]: history } : {},
    settled: false,
    once: 'tab',
    brokers,
    online: false,
  });

const readyLinks = (room) => room.clients.filter((c) => c.ready && c.connected).length;
const texts = (room) => room.msgs.map((m) => m.text);

/** Cyd: another member as the page's room engine in node, online before it returns. */
async function cyd(secret, urls, dev = device('Cyd', { clock: realClock, brokers: urls })) {
  const room = new Room({ secret, name: 'Trip', created: 0 }, dev.env);
  await waitFor(() => room.clients.length === urls.length && room.clients.every((c) => c.ready), 'Cyd online', 15000);
  return { dev, room };
}

const gateUrls = () => gates.map((g) => g.url);
const brokerUrls = () => fx.urls;
const allGates = (fn) => gates.forEach((g) => g[fn]());
const PNG = [137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82];

// ---------------------------------------------------------------- the cases

test('written offline, reloaded, then the brokers return: the other page gets both messages exactly once', async () => {
  const secret = b64u(rnd(16));
  const ann = await person(ANN, secret, gateUrls());
  const bob = await person(BOB, secret, brokerUrls());
  await ann.waitRoom((r) => r.status === 'online');
  await bob.waitRoom((r) => r.status === 'online');

  allGates('down');
  await ann.waitRoom((r) => r.status === 'offline' || r.clients.every((c) => !c.ready));
  await ann.room((r, png) => {
    r.sendMsg({ text: 'offline words' });
    const bytes = new Uint8Array(png);
    r.sendMsg({ text: 'offline picture', att: { kind: 'img', name: 'p.png', mime: 'image/png', size: bytes.length, dur: 0 }, bytes });
  }, PNG);
  // the picture must be in the file store before the page goes away
  await ann.waitRoom((r) => r.keeping.size === 0);
  await ann.page.reload();
  const after = await ann.waitRoom((r) => r.msgs.length === 2 && r.msgs.every((m) => m.pending) && r.outbox.length === 2 && r.msgs[1].att?.state === 'done' && r.msgs.map((m) => m.text));
  assert.deepEqual(await after.jsonValue(), ['offline words', 'offline picture'], 'shown pending after the reload');
  // the pending mark is drawn in the timeline of the open chat too
  await ann.page.locator('.chat-row', { hasText: 'Trip' }).first().click();
  await ann.page.waitForSelector('.msg-row');

  allGates('up');
  await ann.waitRoom((r) => r.msgs.every((m) => !m.pending) && r.outbox.length === 0, undefined, { timeout: 30000 });
  const got = await bob.waitRoom((r) => r.msgs.filter((m) => m.from === 'annAAAA1').length === 2 && r.msgs.find((m) => m.text === 'offline picture')?.att?.blob && r.msgs.map((m) => [m.text, m.att?.blob?.size ?? null]));
  assert.deepEqual(await got.jsonValue(), [['offline words', null], ['offline picture', PNG.length]]);
  // later copies (other brokers, the last minute re-sent to each) change nothing
  await bob.page.waitForTimeout(1500);
  assert.deepEqual(await bob.room((r) => r.msgs.map((m) => m.text)), ['offline words', 'offline picture']);
  await ann.close();
  await bob.close();
});

test('a message published into black-holed links stays pending, and goes out once the links are cut and return', async () => {
  const secret = b64u(rnd(16));
  const ann = await person(ANN, secret, gateUrls());
  const bob = await person(BOB, secret, brokerUrls());
  await ann.waitRoom((r, n) => r.clients.filter((c) => c.ready).length === n, 3);
  await bob.waitRoom((r) => r.status === 'online');

  allGates('blackhole');
  await ann.room((r) => r.sendMsg({ text: 'into the void' }));
  await ann.page.waitForTimeout(1500);
  assert.deepEqual(await ann.room((r) => r.msgs.map((m) => [m.text, m.pending])), [['into the void', true]], 'no broker acknowledged it');
  assert.deepEqual(await bob.room(texts), []);

  allGates('up');
  allGates('cut');
  await ann.waitRoom((r) => r.msgs[0] && !r.msgs[0].pending, undefined, { timeout: 30000 });
  await bob.waitRoom((r) => r.msgs.length === 1);
  await bob.page.waitForTimeout(1000);
  assert.deepEqual(await bob.room(texts), ['into the void'], 'arrives once');
  await ann.close();
  await bob.close();
});

test('queued while every broker was down: a member who reaches only the brokers that return later still gets it', async () => {
  const secret = b64u(rnd(16));
  const ann = await person(ANN, secret, gateUrls());
  // the catch-up requests that reach Ann
  await ann.room((r) => {
    const answer = r.replayFor.bind(r);
    r.asksSeen = [];
    r.replayFor = (o) => (r.asksSeen.push(o.rid), answer(o));
  });
  const bob = await person(BOB, secret, brokerUrls().slice(1)); // Bob never reaches broker 1
  await ann.waitRoom((r) => r.clients.filter((c) => c.ready).length === 3);
  await bob.waitRoom((r) => r.clients.filter((c) => c.ready).length === 2);
  // Bob's own catch-up request is over: Ann had it while all her links were up
  const ask = await bob.waitRoom((r) => r.syncAsks.size > 0 && [...r.syncAsks.keys()][0]).then((h) => h.jsonValue());
  await ann.waitRoom((r, rid) => r.asksSeen.includes(rid), ask);

  allGates('down');
  await ann.waitRoom((r) => r.clients.every((c) => !c.ready));
  await ann.room((r) => r.sendMsg({ text: 'queued' }));
  gates[0].up();
  await ann.waitRoom((r) => r.msgs[0] && !r.msgs[0].pending, undefined, { timeout: 30000 });
  await bob.page.waitForTimeout(1500);
  assert.deepEqual(await bob.room(texts), [], 'only broker 1 had it so far');

  gates[1].up();
  gates[2].up();
  await bob.waitRoom((r) => r.msgs.length === 1, undefined, { timeout: 30000 });
  assert.deepEqual(await bob.room(texts), ['queued']);
  await ann.close();
  await bob.close();
});

test('an hour away while 150 messages were written: catch-up brings all of them, in order, none twice', async () => {
  const secret = b64u(rnd(16));
  const now = Date.now();
  const hourAgo = now - 3600000;
  const old = { mid: 'before-the-gap', from: ANN.id, name: 'Ann', color: ANN.color, ts: hourAgo - 60000, text: 'before the gap' };
  const stored = (m) => ({ ...m, reply: null, edited: false, reacts: {}, seenBy: [], card: null, fwd: false, votes: null, star: false, att: null });
  const written = Array.from({ length: 150 }, (_, i) => ({ ...old, mid: 'gap' + i, ts: hourAgo + i * 20000, text: 'gap ' + i }));
  // Ann was there all along; Bob holds what came before the gap, and writes while offline
  const ann = await person(ANN, secret, brokerUrls(), [old, ...written].map(stored));
  await ann.waitRoom((r) => r.status === 'online' && r.msgs.length === 151);
  allGates('down');
  const bob = await person(BOB, secret, gateUrls(), [stored(old)]);
  await bob.room((r) => r.sendMsg({ text: 'Bob, offline' }));
  allGates('up');

  const want = ['before the gap', ...written.map((m) => m.text), 'Bob, offline'];
  await bob.waitRoom((r, n) => r.msgs.length === n, want.length, { timeout: 60000 });
  const got = await bob.room((r) => r.msgs.map((m) => m.text));
  assert.deepEqual(got, want);
  const asks = await bob.room((r) => r.syncAsks.size);
  assert.equal(asks, 0, 'every request was answered');
  await ann.close();
  await bob.close();
});

test('a message deleted for everyone stays deleted when a member who missed the delete replays it, also after a reload', async () => {
  const secret = b64u(rnd(16));
  const ann = await person(ANN, secret, brokerUrls());
  const bob = await person(BOB, secret, brokerUrls());
  const c = await cyd(secret, brokerUrls());
  await ann.waitRoom((r) => r.status === 'online');
  await bob.waitRoom((r) => r.status === 'online');
  const mid = await ann.room((r) => r.sendMsg({ text: 'regret' }).mid);
  await bob.waitRoom((r, id) => r.byId.has(id), mid);
  await waitFor(() => c.room.byId.has(mid), 'Cyd has it');

  c.room.stop(); // Cyd is away while Ann deletes it
  await ann.room((r, id) => r.deleteMsg(id, true), mid);
  await bob.waitRoom((r, id) => !r.byId.has(id), mid);

  // Cyd returns and replays what it holds, the deleted message among it
  const back = await cyd(secret, brokerUrls(), c.dev);
  assert.ok(back.room.byId.has(mid));
  await back.room.replayFor({ since: 0, rid: 'replay-1' });
  await bob.page.waitForTimeout(1500);
  for (const p of [ann, bob]) assert.equal(await p.room((r, id) => r.byId.has(id), mid), false);

  await bob.page.reload();
  await bob.waitRoom((r) => r.status === 'online');
  await back.room.replayFor({ since: 0, rid: 'replay-2' });
  await bob.page.waitForTimeout(1500);
  assert.deepEqual(await bob.room((r, id) => [r.byId.has(id), r.gone.has(id)], mid), [false, true], 'still removed, and remembered');
  back.room.stop();
  await ann.close();
  await bob.close();
});

test('older messages a third member replays land at their place; the list keeps the newest', async () => {
  const secret = b64u(rnd(16));
  const bob = await person(BOB, secret, brokerUrls());
  await bob.waitRoom((r) => r.status === 'online');
  await bob.page.locator('.chat-row', { hasText: 'Trip' }).first().click();
  const c = await cyd(secret, brokerUrls());
  const t = Date.now() - 20 * 60000;
  // Cyd holds two older messages from Dee that Bob never saw, then writes a new one
  for (const [i, text] of ['09:49 from Dee', '09:50 from Dee'].entries()) {
    c.room.handle({ t: 'msg', mid: 'dee' + i, from: 'deeDDDD1', name: 'Dee', color: '#3fb5b8', ts: t + i * 60000, text });
  }
  const fresh = c.room.sendMsg({ text: 'now from Cyd' });
  await bob.waitRoom((r, id) => r.byId.has(id), fresh.mid);
  await c.room.replayFor({ since: 0, rid: 'older-1' });
  await bob.waitRoom((r) => r.msgs.length === 3);
  assert.deepEqual(await bob.room(texts), ['09:49 from Dee', '09:50 from Dee', 'now from Cyd']);
  assert.equal(await bob.room((r) => r.preview), 'Cyd: now from Cyd');
  await bob.page.waitForFunction(() => document.querySelector('.chat-row-preview')?.textContent.includes('now from Cyd'));
  const rows = await bob.page.locator('.msg-row').allTextContents();
  assert.deepEqual(rows.map((x) => ['09:49', '09:50', 'now from'].findIndex((w) => x.includes(w))), [0, 1, 2], 'drawn in time order');
  c.room.stop();
  await bob.close();
});

test('a change made just before the page closes is in the history when it opens again', async () => {
  const secret = b64u(rnd(16));
  const ann = await person(ANN, secret, brokerUrls());
  await ann.waitRoom((r) => r.status === 'online');
  const mid = await ann.room((r) => r.sendMsg({ text: 'keep my star' }).mid);
  await ann.waitRoom((r) => !r.msgs[0].pending);
  await ann.waitRoom((r) => r.saveT == null); // the send's own history write is done
  await ann.room((r) => {
    r.msgs[0].star = true;
    r.save(); // waits 400 ms for more changes, but the page goes first
  });
  await ann.page.close();
  const again = await ann.open();
  const starred = await again.evaluate(([s, id]) => window.rooms.get(s).byId.get(id)?.star, [secret, mid]);
  assert.equal(starred, true);
});

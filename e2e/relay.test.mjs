// Two people chatting through the built page in real headless Chromium, over a real Aedes
// broker on loopback: the start sequence makes a Room per saved chat, a message sent by one
// arrives at the other, files travel inline and come back from the file store after a
// reload, and a second tab of the same browser falls back to random client ids.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBroker } from '../page/test/helpers/aedes-broker.mjs';
import { buildPage, launchChromium } from './helpers/browser.mjs';

const SECRET = 'Rl4yTestChatSecret_0001';

let dir, server, base, browser, broker;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'vq-relay-'));
  const html = buildPage(dir);
  server = createServer((req, res) => res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(html));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}/`;
  broker = await startBroker();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await broker?.close();
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// ---------------------------------------------------------------- init scripts (run in the page)

function setUp({ brokers, items }) {
  window.VQ_BROKERS = brokers;
  // the saved identity and chat, only on this context's first load
  if (!localStorage.getItem('vq.me')) for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
  // Until the identity screens are part of the bundle, load the saved identity and chats
  // the way the start sequence expects, so it builds the rooms itself.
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
}

async function person(name, id) {
  const context = await browser.newContext();
  const items = {
    'vq.me': JSON.stringify({ id, name, color: '#5fb84a', photo: null, ph: '' }),
    'vq.chats': JSON.stringify([{ secret: SECRET, name: 'Trip', created: 1 }]),
  };
  await context.addInitScript(setUp, { brokers: [broker.url], items });
  const errors = [];
  const open = async () => {
    const page = await context.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(base);
    await online(page);
    return page;
  };
  return { context, errors, page: await open(), open };
}

const online = (page) =>
  page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', SECRET, { timeout: 15000 });

/** Waits until the page's room holds a message with this text; gives its plain fields. */
async function received(page, text) {
  const h = await page.waitForFunction(
    ([s, t]) => {
      const m = window.rooms.get(s).msgs.find((x) => x.text === t);
      if (!m) return null;
      const att = m.att && { kind: m.att.kind, name: m.att.name, size: m.att.size, state: m.att.state, bytes: m.att.blob?.size ?? null };
      return { from: m.from, name: m.name, mine: m.mine, ts: m.ts, att };
    },
    [SECRET, text],
    { timeout: 15000 },
  );
  return h.jsonValue();
}

test('two people chat through the page; history and kept files survive a reload; a second tab uses random ids', async () => {
  const ann = await person('Ann', 'annAAAA1');
  const bob = await person('Bob', 'bobBBBB1');

  // the start sequence built exactly one room, on fixed client ids with kept sessions
  for (const p of [ann, bob]) {
    assert.deepEqual(await p.page.evaluate(() => [...window.rooms.keys()]), [SECRET]);
  }
  const fixed = Object.values(broker.broker.clients).filter((c) => /^vq[0-9a-f]{16}0$/.test(c.id));
  assert.equal(fixed.length, 2);
  assert.ok(fixed.every((c) => c.clean === false));

  await ann.page.evaluate((s) => window.rooms.get(s).sendMsg({ text: 'hi from Ann' }), SECRET);
  const got = await received(bob.page, 'hi from Ann');
  assert.deepEqual({ from: got.from, name: got.name, mine: got.mine }, { from: 'annAAAA1', name: 'Ann', mine: false });
  await bob.page.waitForFunction((s) => window.rooms.get(s).members.get('annAAAA1')?.online, SECRET);

  // a small picture rides inside the message
  await ann.page.evaluate((s) => {
    const bytes = new Uint8Array(2048).map((_, i) => i % 251);
    window.rooms.get(s).sendMsg({ text: 'photo', att: { kind: 'img', name: 'p.png', mime: 'image/png', size: bytes.length, dur: 0 }, bytes });
  }, SECRET);
  const photo = await received(bob.page, 'photo');
  assert.deepEqual(photo.att, { kind: 'img', name: 'p.png', size: 2048, state: 'done', bytes: 2048 });

  // after a reload Bob still has both, the picture from the file store
  await bob.page.evaluate((s) => window.rooms.get(s).saveNow(), SECRET);
  await bob.page.reload();
  await online(bob.page);
  assert.equal((await received(bob.page, 'hi from Ann')).ts, got.ts);
  await bob.page.waitForFunction(
    (s) => window.rooms.get(s).msgs.find((m) => m.text === 'photo')?.att?.state === 'done',
    SECRET,
  );
  assert.equal((await received(bob.page, 'photo')).att.bytes, 2048);

  // a second tab of Ann's browser cannot take the relay lock: random ids, clean sessions
  const second = await ann.open();
  const random = Object.values(broker.broker.clients).filter((c) => /^vq-[A-Za-z0-9_-]{12}$/.test(c.id));
  assert.equal(random.length, 1);
  assert.equal(random[0].clean, true);
  await bob.page.evaluate((s) => window.rooms.get(s).sendMsg({ text: 'both tabs?' }), SECRET);
  for (const page of [ann.page, second]) assert.equal((await received(page, 'both tabs?')).from, 'bobBBBB1');

  assert.deepEqual([...ann.errors, ...bob.errors], []);
  await ann.context.close();
  await bob.context.close();
});

// Two people chatting through the built page in real headless Chromium, over a real Aedes
// broker on loopback: the start sequence makes a Room per saved chat, a message sent by one
// arrives at the other, files travel inline and come back from the file store after a
// reload, and a second tab of the same browser falls back to random client ids.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fixtures, profile } from './fixtures.mjs';

const SECRET = 'Rl4yTestChatSecret_0001';

const fx = fixtures({ brokers: 1 });

// ---------------------------------------------------------------- init scripts (run in the page)

// Until the identity screens are part of the bundle, load the saved identity and chats
// the way the start sequence expects, so it builds the rooms itself.
function loadIdentityHook() {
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

const person = (name, id) =>
  fx.person({
    me: profile(id, name),
    chats: [{ secret: SECRET, name: 'Trip', created: 1 }],
    settled: false,
    init: [[loadIdentityHook]],
  });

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
  const broker = fx.brokers[0];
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
  const first = ann.page;
  const second = await ann.open();
  const random = Object.values(broker.broker.clients).filter((c) => /^vq-[A-Za-z0-9_-]{12}$/.test(c.id));
  assert.equal(random.length, 1);
  assert.equal(random[0].clean, true);
  await bob.page.evaluate((s) => window.rooms.get(s).sendMsg({ text: 'both tabs?' }), SECRET);
  for (const page of [first, second]) assert.equal((await received(page, 'both tabs?')).from, 'bobBBBB1');

  await ann.close();
  await bob.close();
});

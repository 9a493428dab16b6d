// Admin authority between real pages on three loopback brokers (two Aedes, one mosquitto):
// what a member forges in an admin's name is refused on every device, the real admin's
// changes, removals and allow-back still count, and an admin removed while a member was away
// cannot take that member along unseen. The forgers drive their pages' own functions.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fixtures, profile } from './fixtures.mjs';

const ANN = 'Ann00001';
const BOB = 'Bob00002';
const CYD = 'Cyd00003';
const DAN = 'Dan00004';
const EVE = 'Eve00005';
const NAMES = { [ANN]: 'Ann', [BOB]: 'Bob', [CYD]: 'Cyd', [DAN]: 'Dan', [EVE]: 'Eve' };

const fx = fixtures({ brokers: ['aedes', 'mosquitto', 'aedes'] });

const meta = (over = {}) => ({ v: 1, title: 'Crew', photo: null, admins: [ANN], removed: [], lockInfo: true, lockSend: false, claim: false, by: ANN, ...over });
const person = (id, chats) => fx.person({ me: profile(id, NAMES[id]), chats });

/** The saved chat that began with secret `s`, as plain data. */
const chatOf = (p, s) =>
  p.page.evaluate((x) => {
    const c = window.chats.find((k) => k.secret === x || k.key0 === x);
    return c ? JSON.parse(JSON.stringify(c)) : null;
  }, s);

/** Waits until each sees every other online with a pinned key, and knows that they sign. */
async function acquainted(people, s) {
  for (const p of people) {
    const others = people.filter((q) => q !== p).map((q) => q.id);
    await p.waitRoom((room, ids) => ids.every((i) => room.members.get(i)?.online && room.chat.pins?.[i] && room.chat.signers?.includes(i)), others, { secret: s });
  }
}

/** The connection log entries of a page that mention `text`. */
const logged = (p, text) => p.waitIn((t) => window.vq.logEntries().some((e) => String(e[2]).includes(t)), text);

/** Sends an object into the chat as it is, from the page's own room. */
const sendRaw = (p, s, o) => p.room((room, obj) => room.send(obj), o, s);

/** Every listed page's record of chat `s` settles at version v. */
const atVersion = (people, s, v) => Promise.all(people.map((p) => p.waitIn(([x, n]) => window.chats.find((k) => k.secret === x || k.key0 === x)?.meta?.v === n, [s, v])));

describe('forgeries in an admin’s name', () => {
  const S = 'AuthorityForgedSecret_01';
  let ann, bob, cyd, dan;
  before(async () => {
    const chat = { secret: S, name: 'Crew', created: 1, meta: meta() };
    [ann, bob, cyd, dan] = await Promise.all([ANN, BOB, CYD, DAN].map((id) => person(id, [chat])));
    await acquainted([ann, bob, cyd, dan], S);
  });
  after(async () => {
    for (const p of [ann, bob, cyd, dan]) await p?.close();
  });

  test('a settings record in the admin’s name is refused everywhere; the admin’s own change is taken', async () => {
    const grab = { v: 2, title: 'Bob’s now', photo: null, admins: [BOB], removed: [], lockInfo: true, lockSend: false, claim: false, by: ANN };
    // unsigned, and signed by Bob's own key: neither counts as Ann's
    await sendRaw(bob, S, { t: 'meta', from: ANN, meta: grab });
    const forged = await bob.page.evaluate((m) => window.vqGroups.signed(m), grab);
    await sendRaw(bob, S, { t: 'meta', from: ANN, meta: forged });
    for (const p of [ann, cyd, dan]) await logged(p, 'a settings record in the name of ' + ANN + ' dropped');
    // Ann renames the chat: that is taken by everyone, Bob included
    await ann.page.evaluate((s) => window.vqGroups.setMeta(window.rooms.get(s), { title: 'Crew 2' }), S);
    await atVersion([bob, cyd, dan], S, 2);
    for (const p of [ann, bob, cyd, dan]) {
      const c = await chatOf(p, S);
      assert.deepEqual([c.name, c.meta.admins, c.meta.by], ['Crew 2', [ANN], ANN], p.name);
      assert.match(c.meta.sig, /^[A-Za-z0-9_-]{86}$/);
      assert.equal(c.meta.keys[ANN], await ann.page.evaluate(() => window.vqGroups.myEk().slice(0, 24)), 'the record names the admin’s key');
    }
  });

  test('a delete of another’s message in the admin’s name is refused; the admin’s own works', async () => {
    const mid = await cyd.room((room) => room.sendMsg({ text: 'Cyd’s words' }).mid, undefined, S);
    for (const p of [ann, bob, dan]) await p.waitRoom((room, id) => room.byId.has(id), mid, { secret: S });
    await sendRaw(bob, S, { t: 'del', mid, from: ANN });
    for (const p of [cyd, dan]) await logged(p, 'a delete in the name of ' + ANN + ' dropped');
    for (const p of [ann, cyd, dan]) assert.equal(await p.room((room, id) => room.byId.has(id), mid, S), true, p.name);
    await ann.room((room, id) => room.deleteMsg(id, true), mid, S);
    for (const p of [bob, cyd, dan]) await p.waitRoom((room, id) => !room.byId.has(id), mid, { secret: S });
  });

  test('a removal in the admin’s name is refused; the admin’s removal and allow-back work', async () => {
    const annEk = await ann.page.evaluate(() => window.vqGroups.myEk());
    const held = (await chatOf(bob, S)).meta;
    const { sig: _sig, keys: _keys, ...base } = held;
    const kick = { ...base, v: held.v + 1, removed: [CYD], by: ANN };
    await sendRaw(bob, S, { t: 'rekey', from: ANN, ek: annEk, meta: kick, items: [] });
    await logged(cyd, 'a re-key in the name of ' + ANN + ' dropped');
    assert.equal((await chatOf(cyd, S)).removedMe, undefined, 'Cyd is still in the chat');

    // Ann removes Dan for real: Dan is out, the others move together
    const next = await ann.page.evaluate(async ([s, id]) => (await window.vqGroups.removeMember(window.rooms.get(s), id))?.chat.secret, [S, DAN]);
    assert.ok(next);
    await dan.waitIn((s) => !!window.chats.find((k) => k.secret === s)?.removedMe, S);
    for (const p of [bob, cyd]) await p.waitIn((x) => window.rooms.get(x)?.status === 'online', next);
    // and allows Dan back: a signed record that everyone takes
    await ann.page.evaluate((s) => {
      const room = window.rooms.get(s);
      window.vqGroups.setMeta(room, { removed: room.chat.meta.removed.filter((x) => x !== 'Dan00004') });
    }, next);
    for (const p of [bob, cyd]) await p.waitIn((x) => window.chats.find((k) => k.secret === x)?.meta?.removed.length === 0, next);
  });
});

test('a newcomer by an admin’s link pins no other key under the admin’s id', async () => {
  const S = 'AuthorityNewcomerSecret1';
  const chat = { secret: S, name: 'Crew', created: 1, meta: meta() };
  const [ann, bob] = await Promise.all([ANN, BOB].map((id) => person(id, [chat])));
  await acquainted([ann, bob], S);
  const link = await ann.page.evaluate((s) => window.vqHooks.linkPrints(window.rooms.get(s)), S);
  assert.match(link, /^&a=Ann00001\.[A-Za-z0-9_-]{24}$/);
  const annEk = await ann.page.evaluate(() => window.vqGroups.myEk());
  await ann.page.close();

  // while Ann is away, Bob announces his own key under her id to Dan, who came by her link
  const dan = await fx.person({ me: profile(DAN, NAMES[DAN]), hash: '#' + S + link, open: false });
  await dan.open();
  await dan.waitIn((s) => window.rooms.get(s)?.status === 'online', S);
  const bobEk = await bob.page.evaluate(() => window.vqGroups.myEk());
  await sendRaw(bob, S, { t: 'hello', id: ANN, name: 'Ann', color: '#5fb84a', title: 'Crew', ek: bobEk, sg: 1, mv: 1, re: true });
  await logged(dan, 'a key announced for ' + ANN + ' is not the one the chat names');
  assert.equal((await chatOf(dan, S)).pins?.[ANN], undefined);

  // Ann comes back: her own key is pinned, and her record is taken
  await ann.open();
  await dan.waitIn(([s, id, ek]) => window.chats.find((c) => c.secret === s)?.pins?.[id] === ek, [S, ANN, annEk]);
  await dan.waitIn((s) => window.chats.find((c) => c.secret === s)?.meta?.admins?.[0] === 'Ann00001', S);
  for (const p of [ann, bob, dan]) await p.close();
});

describe('an admin removed while a member was away', () => {
  const S = 'AuthorityTwoAdminsSecret';
  let ann, bob, cyd, eve;
  before(async () => {
    const chat = { secret: S, name: 'Crew', created: 1, meta: meta({ admins: [ANN, EVE] }) };
    [ann, bob, cyd, eve] = await Promise.all([ANN, BOB, CYD, EVE].map((id) => person(id, [chat])));
    await acquainted([ann, bob, cyd, eve], S);
  });
  after(async () => {
    for (const p of [ann, bob, cyd, eve]) await p?.close();
  });

  test('moves of one old secret by two admins reach the member, who is asked and stays unless it switches', async () => {
    // Cyd and Eve are away; Ann removes Eve: Ann and Bob move
    await cyd.page.close();
    await eve.page.close();
    const annSecret = await ann.page.evaluate(async ([s, id]) => (await window.vqGroups.removeMember(window.rooms.get(s), id))?.chat.secret, [S, EVE]);
    assert.ok(annSecret);
    await bob.waitIn((x) => window.rooms.get(x)?.status === 'online', annSecret);
    // the brokers go down and come back: the sessions that would have kept the re-key for Cyd and Eve are gone
    await Promise.all(fx.brokers.map((b) => b.restart()));
    for (const p of [ann, bob]) await p.waitIn((x) => window.rooms.get(x)?.status === 'online', annSecret);

    // Eve comes back still holding the old secret and an admin's place, and removes Ann
    await eve.open();
    await eve.waitRoom((room) => room.status === 'online', undefined, { secret: S });
    const eveSecret = await eve.page.evaluate(async ([s, id]) => (await window.vqGroups.removeMember(window.rooms.get(s), id))?.chat.secret, [S, ANN]);
    assert.ok(eveSecret);

    // Cyd comes back on the old secret: both admins hand over; Cyd follows one and is asked about the other
    await cyd.open();
    const dialog = cyd.page.locator('.move-offer');
    await dialog.waitFor({ state: 'visible', timeout: 30000 });
    assert.equal(await dialog.locator('h2').innerText(), 'This chat was moved twice');
    await cyd.page.screenshot({ path: '/tmp/shots-authority-moved-twice.png' });
    const text = await dialog.innerText();
    assert.match(text, /(Ann moved this chat and removed Eve; Eve moved it and removed Ann too|Eve moved this chat and removed Ann; Ann moved it and removed Eve too)\./);
    const first = (await chatOf(cyd, S)).secret;
    assert.ok([annSecret, eveSecret].includes(first));

    // Cyd goes with Ann: staying when it already followed Ann, switching otherwise
    if (first === annSecret) await dialog.getByRole('button', { name: 'Stay' }).click();
    else await dialog.getByRole('button', { name: 'Switch to Ann’s' }).click();
    await cyd.waitIn((x) => window.rooms.get(x)?.status === 'online', annSecret);
    await cyd.room((room) => room.sendMsg({ text: 'Cyd is with Ann' }), undefined, annSecret);
    await ann.waitRoom((room) => room.msgs.some((m) => m.text === 'Cyd is with Ann'), undefined, { secret: annSecret });
    assert.equal(await eve.room((room) => room.msgs.some((m) => m.text === 'Cyd is with Ann'), undefined, eveSecret), false, 'Eve does not read it');
    // and is not asked again by the move it turned down
    assert.equal(await dialog.isVisible(), false);
  });
});

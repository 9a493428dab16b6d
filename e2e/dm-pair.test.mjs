// One-to-one chats started from a group, and connect with a code, between real headless
// Chromium pages through a real Aedes broker on loopback. Each person is a browser context
// of their own, driven through the screens; the page's own functions are called only where
// no screen leads (a person with no key, a forged invitation). Screenshots go to /tmp/shots-dm.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fixtures, profile } from './fixtures.mjs';

const SHOTS = '/tmp/shots-dm';
const ANN = 'Ann00001';
const BOB = 'Bob00002';
const CYD = 'Cyd00003';
const NAMES = { [ANN]: 'Ann', [BOB]: 'Bob', [CYD]: 'Cyd' };
const COLORS = { [ANN]: '#e17076', [BOB]: '#5fb84a', [CYD]: '#a695e7' };
const TRIP = 'DmPairTripSecret_000001';
const DAY = 86400000;

const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };

mkdirSync(SHOTS, { recursive: true });
const fx = fixtures({ brokers: 1 });

// ---------------------------------------------------------------- people

/** A person in a browser context of their own; the page opens and waits for its chats to be online. */
const person = (id, chats, { viewport = DESKTOP } = {}) =>
  fx.person({
    me: profile(id, NAMES[id], COLORS[id]),
    chats,
    context: { viewport },
    permissions: ['clipboard-read', 'clipboard-write'],
  });

/** Reloads a person's page and waits for their (first) chat to be online again. */
async function reload(p) {
  await p.page.reload();
  await p.waitRoom((room) => room?.status === 'online');
}

const toasted = (p, text) => p.waitIn((t) => window.__toasts.includes(t), text, 10000);

/** Evaluates fn(room, arg) in the page with the room of a saved chat. */
const withRoom = (p, s, fn, arg) => p.room(fn, arg, s);

/** The saved chats as plain data. */
const chatsOf = (p) => p.page.evaluate(() => JSON.parse(JSON.stringify(window.chats)));
const dmWith = async (p, id) => (await chatsOf(p)).filter((c) => c.dmWith === id);
const activeSecret = (p) => p.page.evaluate(() => window.active && window.active.chat.secret);

/** Waits until everyone sees all the others online in the chat and has their keys pinned. */
async function acquainted(people, s) {
  for (const p of people) {
    const others = people.filter((q) => q !== p).map((q) => q.id);
    await p.waitRoom((room, ids) => !!room && ids.every((i) => room.members.get(i)?.online && room.chat.pins && room.chat.pins[i]), others, { secret: s });
  }
}

/** Sends a text into the chat and waits until every one of `to` holds it. */
async function say(from, s, text, to) {
  await withRoom(from, s, (room, t) => { room.sendMsg({ text: t }); }, text);
  for (const p of to) await p.waitRoom((room, t) => !!room?.msgs.some((m) => m.text === t), text, { secret: s });
}

async function openChatRow(p, name) {
  await p.page.locator('.chat-row', { hasText: name }).first().click();
}

/** Every view of the screen as it is now: desktop and phone, light and dark. */
async function shots(p, name) {
  const size = p.page.viewportSize();
  for (const [vname, vp] of [['desktop', DESKTOP], ['phone', PHONE]]) {
    await p.page.setViewportSize(vp);
    for (const mode of ['light', 'dark']) {
      await p.page.evaluate((m) => window.vq.setTheme(m), mode);
      // the toast would cover the dialog's buttons in some shots
      await p.page.evaluate(() => document.getElementById('toast')?.classList.remove('show'));
      await p.page.screenshot({ path: join(SHOTS, `${name}-${vname}-${mode}.png`), animations: 'disabled' });
    }
  }
  await p.page.evaluate(() => window.vq.setTheme('light'));
  await p.page.setViewportSize(size);
}

const trip = () => ({
  secret: TRIP, name: 'Trip', created: 1,
  meta: { v: 1, title: 'Trip', photo: null, admins: [ANN], removed: [], lockInfo: true, lockSend: false, claim: false, by: ANN },
});

// ---------------------------------------------------------------- one-to-one chats from a group

describe('one-to-one chats started from a group', () => {
  let ann, bob, cyd, S2;

  before(async () => {
    ann = await person(ANN, [trip()]);
    bob = await person(BOB, [trip()]);
    cyd = await person(CYD, [trip()]);
    await acquainted([ann, bob, cyd], TRIP);
  });
  after(async () => {
    for (const p of [ann, bob, cyd]) await p?.close();
  });

  test('"Message Bob privately": Bob is invited, puts it off, and after a reload takes the re-sent invitation', async () => {
    await say(bob, TRIP, 'Who brings the tent?', [ann, cyd]);
    await openChatRow(ann, 'Trip');
    const bubble = ann.page.locator('.msg-row', { hasText: 'Who brings the tent?' }).locator('.bubble');
    await bubble.click({ button: 'right' });
    await ann.page.locator('#menu .mi', { hasText: 'Message Bob privately' }).click();
    await toasted(ann, 'Invitation sent to Bob. The chat opens on their phone when they accept.');
    const [made] = await dmWith(ann, BOB);
    S2 = made.secret;
    assert.match(S2, /^[A-Za-z0-9_-]{22}$/);
    assert.deepEqual([made.name, made.dmVia, typeof made.dmPending], ['Bob', TRIP, 'number']);
    assert.equal(await activeSecret(ann), S2, 'the new chat opens for Ann');
    await ann.waitIn((x) => window.rooms.get(x).msgs.some((m) => m.text === '👋 Velquin chat started from “Trip”.'), S2);

    // Bob: the dialog opens by itself
    const dialog = bob.page.locator('.inv-card');
    await dialog.waitFor({ state: 'visible' });
    assert.equal(await dialog.locator('h2').innerText(), 'Velquin chat invitation');
    assert.equal(
      await dialog.locator('.inv-text').innerText(),
      'Ann (from “Trip”) wants to chat with you privately. Only the two of you will be in this chat.',
    );
    await shots(bob, 'invitation-dialog');
    // "Later": the dialog goes, the bar stays
    await dialog.getByRole('button', { name: 'Later' }).click();
    const bar = bob.page.locator('#invBar');
    await bar.waitFor({ state: 'visible' });
    assert.equal(await bar.locator('.inv-bar-text').innerText(), 'Ann invites you to a velquin chat');
    await shots(bob, 'invitation-bar');
    // Cyd was in the group too, and got nothing
    assert.equal(await cyd.page.evaluate(() => window.vqDm.waiting.length), 0);
    assert.equal(await cyd.page.locator('#invBar').isHidden(), true);

    // after a reload the waiting invitation is gone, until Ann sends it again on Bob's hello
    await reload(bob);
    assert.equal(await bob.page.locator('#invBar').isHidden(), true);
    await bob.page.locator('.inv-card').waitFor({ state: 'visible', timeout: 60000 });
    await bob.page.keyboard.press('Escape');
    // the bar's "View" opens it again, and "Accept" joins
    await bob.page.locator('#invBar .inv-bar-btn').click();
    await bob.page.locator('.inv-card').getByRole('button', { name: 'Accept' }).click();
    await toasted(bob, 'Velquin chat with Ann is ready');
    assert.equal(await bob.page.locator('#invBar').isHidden(), true);
    const [taken] = await dmWith(bob, ANN);
    assert.deepEqual([taken.secret, taken.name, taken.dmVia, taken.dmPending], [S2, 'Ann', undefined, undefined]);
    assert.equal(await activeSecret(bob), S2);

    // both in the same chat: the first message reaches Bob, Bob's hello ends Ann's pending invitation
    await bob.waitIn((x) => window.rooms.get(x).msgs.some((m) => m.text === '👋 Velquin chat started from “Trip”.'), S2);
    await ann.waitIn((x) => window.chats.find((c) => c.secret === x).dmPending === undefined, S2);
    await say(bob, S2, 'Just us now', [ann]);
    assert.equal(await cyd.page.evaluate((x) => window.chats.some((c) => c.secret === x), S2), false);
  });

  test('inviting the same person again, from the menu or from Group info, opens the chat already there', async () => {
    await openChatRow(ann, 'Trip');
    await ann.page.locator('.msg-row', { hasText: 'Who brings the tent?' }).locator('.bubble').click({ button: 'right' });
    await ann.page.locator('#menu .mi', { hasText: 'Message Bob privately' }).click();
    await ann.waitIn((x) => window.active?.chat.secret === x, S2);
    await openChatRow(ann, 'Trip');
    await ann.page.locator('.chat-head-id').click();
    await ann.page.locator('.gi-row', { hasText: 'Bob' }).first().click();
    await ann.page.locator('#menu .mi', { hasText: 'Message' }).click();
    await ann.waitIn((x) => window.active?.chat.secret === x, S2);
    assert.equal(await ann.page.locator('#modal').isHidden(), true, 'Group info made way for the chat');
    assert.equal((await dmWith(ann, BOB)).length, 1);
  });

  test('nobody to invite: the own id, or a person whose key the group never saw', async () => {
    const cases = [
      // [id, name given, toast or null, chats added]
      [ANN, 'Ann', null],
      ['Zed00009', 'Zed', 'Zed has to open the app once more before you can invite them privately. Try again soon.'],
      ['Yan00008', '', 'This person has to open the app once more before you can invite them privately. Try again soon.'],
    ];
    for (const [id, name, text] of cases) {
      const before = (await chatsOf(ann)).length;
      await ann.page.evaluate(() => (window.__toasts = []));
      const made = await withRoom(ann, TRIP, (room, [i, n]) => window.vqDm.dmStart(room, i, n).then((r) => !!r), [id, name]);
      assert.equal(made, false, id);
      if (text) await toasted(ann, text);
      else assert.deepEqual(await ann.toasts(), [], 'nothing for the own id');
      assert.equal((await chatsOf(ann)).length, before, id);
    }
  });

  test('an ignored invitation stays ignored: re-sent after Cyd reloads, it shows nothing', async () => {
    await say(cyd, TRIP, 'I have the stove', [ann]);
    await openChatRow(ann, 'Trip');
    await ann.page.locator('.msg-row', { hasText: 'I have the stove' }).locator('.bubble').click({ button: 'right' });
    await ann.page.locator('#menu .mi', { hasText: 'Message Cyd privately' }).click();
    await toasted(ann, 'Invitation sent to Cyd. The chat opens on their phone when they accept.');
    const dialog = cyd.page.locator('.inv-card');
    await dialog.waitFor({ state: 'visible' });
    await dialog.getByRole('button', { name: 'Ignore' }).click();
    assert.equal(await cyd.page.locator('#invBar').isHidden(), true);
    const tags = await cyd.page.evaluate(() => JSON.parse(localStorage.getItem('vq.invno')));
    assert.equal(tags.length, 1);
    assert.match(tags[0], /^[0-9a-f]{16}$/);

    await reload(cyd);
    const line = 'invitation from Ann in Trip: ignored before';
    await cyd.waitIn((t) => window.vq.logEntries().some((e) => e[2] === t), line, 90000);
    assert.equal(await cyd.page.locator('.inv-card').count(), 0);
    assert.equal(await cyd.page.locator('#invBar').isHidden(), true);
    assert.equal(await cyd.page.evaluate(() => window.vqDm.waiting.length), 0);
    assert.equal((await dmWith(cyd, ANN)).length, 0);
  });

  test('a pending invitation older than 14 days is given up; one of 13 days is still sent', async () => {
    const now = await ann.page.evaluate(() => Date.now());
    const made = await ann.page.evaluate(([trip, cyd, now, day]) => {
      const add = (name, age) => {
        const secret = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef'[b % 32]).join('');
        const room = window.vqHooks.addChat(secret, name);
        Object.assign(room.chat, { dmWith: cyd, dmVia: trip, dmPending: now - age * day });
        return secret;
      };
      const old = add('Cyd (old)', 15);
      const recent = add('Cyd (recent)', 13);
      localStorage.setItem('vq.chats', JSON.stringify(window.chats));
      return { old, recent };
    }, [TRIP, CYD, now, DAY]);
    // Cyd announces itself in the group
    await withRoom(cyd, TRIP, (room) => room.hello());
    await ann.waitIn((x) => window.chats.find((c) => c.secret === x).dmPending === undefined, made.old);
    await cyd.waitIn((x) => window.vqDm.waiting.some((w) => w.S2 === x), made.recent);
    assert.equal(await cyd.page.evaluate((x) => window.vqDm.waiting.some((w) => w.S2 === x), made.old), false);
    assert.equal(typeof (await chatsOf(ann)).find((c) => c.secret === made.recent).dmPending, 'number');
    await cyd.page.keyboard.press('Escape');
  });

  test('fuzz: forged and mangled invitations never reach the waiting list', async () => {
    // a genuine invitation from Ann to Bob for the chat they share: Bob has it saved already
    const genuine = await withRoom(ann, TRIP, async (room, [bob, s2]) => {
      const g = window.vqGroups;
      const box = await g.wrapFor(room.chat.pins[bob], s2);
      return { t: 'dm', from: window.me.id, to: bob, ek: g.myEk(), name: 'Ann', color: '#e17076', via: 'Trip', iv: box.iv, c: box.c };
    }, [BOB, S2]);
    const outcomes = await withRoom(bob, TRIP, async (room, base) => {
      const rnd = (n) => crypto.getRandomValues(new Uint8Array(n));
      const pick = (a) => a[rnd(1)[0] % a.length];
      const values = [undefined, null, 0, '', 'x'.repeat(200), [], {}, 'Cyd00003', 'Bob00002', base.ek.slice(2), base.c.slice(1), base.iv];
      const fields = Object.keys(base);
      const seen = {};
      for (let i = 0; i < 400; i++) {
        const o = { ...base };
        for (let k = rnd(1)[0] % 3; k >= 0; k--) o[pick(fields)] = pick(values);
        let got;
        try {
          got = await window.vqDm.dmGot(room, i % 25 === 0 ? pick(values) : o);
        } catch (e) {
          got = 'threw: ' + e.message;
        }
        seen[got] = (seen[got] || 0) + 1;
      }
      // Cyd's id with Ann's key: the key pinned for Cyd differs
      seen.asCyd = await window.vqDm.dmGot(room, { ...base, from: 'Cyd00003' });
      return seen;
    }, genuine);
    assert.equal(outcomes.asCyd, '');
    for (const k of Object.keys(outcomes)) assert.ok(['', 'saved', 'asCyd'].includes(k), 'outcome ' + k);
    assert.ok(outcomes.saved > 0, 'the untouched fields still open');
    assert.equal(await bob.page.evaluate(() => window.vqDm.waiting.length), 0);
  });
});

// ---------------------------------------------------------------- connect with a code

describe('connect with a code', () => {
  let ann, bob;

  before(async () => {
    ann = await person(ANN, []);
    bob = await person(BOB, [], { viewport: PHONE });
  });
  after(async () => {
    for (const p of [ann, bob]) await p?.close();
  });

  async function hostCode() {
    await ann.page.locator('#newBtn').click();
    await ann.page.getByRole('button', { name: 'Connect with a code' }).click();
    const card = ann.page.locator('.pair-card');
    await card.locator('.pair-status', { hasText: 'Waiting for your friend to type the code…' }).waitFor();
    return (await card.locator('.pair-code').innerText()).replace(/\s/g, '');
  }

  async function joinDialog() {
    // on a phone an open chat covers the list: back to it first
    if (!(await bob.page.locator('#joinBtn').isVisible())) await bob.page.locator('.chat-head .back').click();
    await bob.page.locator('#joinBtn').click();
    await bob.page.getByRole('button', { name: 'I have a code from a friend' }).click();
    await bob.page.locator('.pair-field').waitFor();
  }

  test('a code typed in lower case with blanks connects both sides into one new chat', async () => {
    const code = await hostCode();
    assert.match(code, /^[A-HJKMNP-Z2-9]{4}-[A-HJKMNP-Z2-9]{4}-[A-HJKMNP-Z2-9]{4}$/);
    assert.match(await ann.page.locator('.pair-count').innerText(), /^Code works once, for (10:00|9:5\d) more\.$/);
    await shots(ann, 'pair-host-code');
    // "Copy" puts the formatted code on the clipboard
    await ann.page.getByRole('button', { name: 'Copy' }).click();
    await toasted(ann, 'Code copied');
    assert.equal(await ann.page.evaluate(() => navigator.clipboard.readText()), code);

    await joinDialog();
    const loose = code.toLowerCase().replace(/-/g, ' ').replace(/(.)(.)/, '$1 $2');
    await bob.page.locator('.pair-field').pressSequentially(loose);
    assert.equal(await bob.page.locator('.pair-field').inputValue(), code, 'the field shows the code in its groups');
    await shots(bob, 'pair-join-typed');
    await bob.page.getByRole('button', { name: 'Connect', exact: true }).click();

    // Ann is asked; Bob hears his request was seen
    const ask = ann.page.locator('.pair-card', { hasText: 'Connect with Bob?' });
    await ask.waitFor();
    assert.equal(
      await ask.locator('.pair-ask-text').innerText(),
      'Bob typed your code and wants to start a velquin chat with you. Accept only if you know this person.',
    );
    await bob.page.locator('.pair-status', { hasText: 'Your friend’s phone got your request. Waiting for them to accept…' }).waitFor();
    await shots(bob, 'pair-join-seen');
    await shots(ann, 'pair-host-ask');
    await ask.getByRole('button', { name: 'Accept' }).click();

    await toasted(ann, 'Velquin chat with Bob is ready');
    await toasted(bob, 'Velquin chat with Ann is ready');
    const [a] = await dmWith(ann, BOB);
    const [b] = await dmWith(bob, ANN);
    assert.ok(a && b, 'both have the chat');
    assert.equal(a.secret, b.secret);
    assert.deepEqual([a.name, b.name], ['Bob', 'Ann']);
    assert.equal(await activeSecret(ann), a.secret);
    assert.equal(await activeSecret(bob), a.secret);
    await ann.waitIn((x) => window.rooms.get(x)?.status === 'online', a.secret);
    await bob.waitIn((x) => window.rooms.get(x)?.status === 'online', a.secret);
    await say(bob, a.secret, 'Found you!', [ann]);
    await shots(bob, 'pair-joined-chat');
  });

  test('eleven symbols are not a code', async () => {
    await joinDialog();
    await bob.page.locator('.pair-field').pressSequentially('abcd efgh jkm');
    assert.equal(await bob.page.locator('.pair-field').inputValue(), 'ABCD-EFGH-JKM');
    await bob.page.locator('.pair-field').press('Enter');
    await toasted(bob, 'The code has 12 letters and numbers');
    assert.equal(await bob.page.locator('.pair-status').isHidden(), true, 'no attempt started');
    // a symbol typed in front shifts the groups, and the caret stays right after it
    await bob.page.locator('.pair-field').press('Home');
    await bob.page.locator('.pair-field').press('o');
    assert.equal(await bob.page.locator('.pair-field').inputValue(), '0ABC-DEFG-HJKM');
    assert.equal(await bob.page.locator('.pair-field').evaluate((f) => f.selectionStart), 1);
    await bob.page.getByRole('button', { name: 'Cancel' }).click();
  });

  test('"Decline": the friend is told, and the code is dead', async () => {
    const code = await hostCode();
    await joinDialog();
    await bob.page.locator('.pair-field').fill(code);
    await bob.page.getByRole('button', { name: 'Connect', exact: true }).click();
    const ask = ann.page.locator('.pair-card', { hasText: 'Connect with Bob?' });
    await ask.waitFor();
    await ask.getByRole('button', { name: 'Decline' }).click();
    await toasted(ann, 'Declined');
    await bob.page.locator('.pair-status.warn', { hasText: 'Your friend declined.' }).waitFor();
    assert.equal((await dmWith(bob, ANN)).length, 1, 'no second chat');
    await bob.page.getByRole('button', { name: 'Cancel' }).click();
  });

  test('a code nobody types expires after 10 minutes and offers a new one', async () => {
    // a person of its own whose page runs on the browser's controllable clock
    const dan = await fx.person({ me: profile('Dan00004', 'Dan', '#3fb5b8'), clock: true });
    await dan.page.locator('#newBtn').click();
    await dan.page.getByRole('button', { name: 'Connect with a code' }).click();
    const card = dan.page.locator('.pair-card');
    await card.locator('.pair-status', { hasText: 'Waiting for your friend to type the code…' }).waitFor();
    await dan.page.clock.fastForward('09:59');
    await card.locator('.pair-count', { hasText: /^Code works once, for 0:0\d more\.$/ }).waitFor();
    await dan.page.clock.fastForward('00:02');
    await card.locator('.pair-status.warn', { hasText: 'The code expired. Make a new one.' }).waitFor();
    assert.equal(await card.locator('.pair-code.dead').count(), 1);
    assert.equal(await card.getByRole('button', { name: 'Copy' }).isHidden(), true);
    await shots(dan, 'pair-host-expired');
    // "New code" starts over with another code
    const old = await card.locator('.pair-code').innerText();
    await card.getByRole('button', { name: 'New code' }).click();
    await dan.page.locator('.pair-card .pair-status', { hasText: 'Waiting for your friend to type the code…' }).waitFor();
    assert.notEqual(await dan.page.locator('.pair-card .pair-code').innerText(), old);
    await dan.page.locator('.pair-card .card-actions').getByRole('button', { name: 'Close' }).click();
    assert.equal(await dan.page.locator('#modal').isHidden(), true);
    await dan.close();
  });

  test('a code nobody has on screen: "No phone is waiting with this code…"', async () => {
    await joinDialog();
    await bob.page.locator('.pair-field').fill('ABCD-EFGH-JKMN');
    await bob.page.getByRole('button', { name: 'Connect', exact: true }).click();
    await bob.page.locator('.pair-status', { hasText: 'Looking for your friend’s phone… (they keep the code on screen)' }).waitFor();
    await bob.page
      .locator('.pair-status.warn', { hasText: 'No phone is waiting with this code. Check the code, or ask your friend for a new one.' })
      .waitFor({ timeout: 70000 });
    await shots(bob, 'pair-join-unheard');
    await bob.page.getByRole('button', { name: 'Cancel' }).click();
  });
});

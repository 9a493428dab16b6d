// Calls between real headless Chromium pages with fake camera and microphone, signalled
// through a real Aedes broker on loopback, media over WebRTC on loopback (no STUN or TURN).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { fixtures, profile } from './fixtures.mjs';

const TRIP = 'CallsTestChatSecret_0001';
const WORK = 'CallsTestChatSecret_0002';

// the screen picker chooses the whole (virtual) screen by itself
const fx = fixtures({ brokers: 1, media: true, args: ['--auto-select-desktop-capture-source=Entire screen'] });

// ---------------------------------------------------------------- people

const CHAT_NAMES = { [TRIP]: 'Trip', [WORK]: 'Work' };

/** A person in a browser context of their own; `clock` installs Playwright's fake clock first. */
async function person(name, id, secrets = [TRIP], { clock = false } = {}) {
  const p = await fx.person({
    me: profile(id, name),
    chats: secrets.map((secret) => ({ secret, name: CHAT_NAMES[secret], created: 1 })),
    once: 'tab',
    ice: { iceServers: [] },
    permissions: ['microphone', 'camera'],
    context: { acceptDownloads: true },
    clock,
  });
  // every call signal leaving each room, for the tests to read
  await p.page.evaluate(() => {
    window.sentCalls = [];
    for (const room of window.rooms.values()) {
      const send = room.send.bind(room);
      room.send = (o, b) => {
        if (o && o.t === 'call') window.sentCalls.push({ ...o, sdp: undefined, cand: undefined });
        return send(o, b);
      };
    }
  });
  return p;
}

/** Waits until every one of `people` sees all the others online in the chat. */
async function allOnline(people, secret = TRIP) {
  for (const p of people) {
    const others = people.filter((q) => q !== p).map((q) => q.id);
    await p.page.waitForFunction(
      ([s, ids]) => ids.every((i) => window.rooms.get(s).members.get(i)?.online),
      [secret, others],
      { timeout: 20000 },
    );
  }
}

const call = (p, video = false, secret = TRIP) =>
  p.page.evaluate(([s, v]) => window.vqHooks.startCall(window.rooms.get(s), v, true), [secret, video]);

const ringing = (p) => p.page.waitForFunction(() => !!window.vqCalls.cs.inc, null, { timeout: 15000 });

/** Waits until this person's call has `n` peers, every one connected. */
const connected = (p, n = 1) =>
  p.page.waitForFunction(
    (k) => {
      const c = window.vqCalls.cs.call;
      if (!c || c.peers.size !== k) return false;
      return [...c.peers.values()].every((x) => x.connected && x.pc.connectionState === 'connected');
    },
    n,
    { timeout: 20000 },
  );

/** The call history entry of this chat's newest call, as plain fields. */
const lastEntry = (p, secret = TRIP) =>
  p.page.evaluate((s) => {
    const m = [...window.rooms.get(s).msgs].reverse().find((x) => x.card && x.card.type === 'call');
    return m && { mid: m.mid, from: m.from, ...m.card };
  }, secret);

const toastText = (p) => p.page.evaluate(() => document.getElementById('toast')?.textContent || '');
const toasted = (p, text) => p.page.waitForFunction((t) => window.__toasts.includes(t), text, { timeout: 5000 });

const offers = (people) =>
  Promise.all(people.map((p) => p.page.evaluate(() => window.sentCalls.filter((o) => o.k === 'offer').map((o) => o.to))))
    .then((lists) => lists.flatMap((to, i) => to.map((t) => people[i].id + '>' + t)).sort());

// ---------------------------------------------------------------- tests

/**
 * Clicks a call control as a user does: the pointer moves first, which brings back the
 * controls a video call fades after a few idle seconds.
 */
async function press(p, name) {
  await p.page.mouse.move(3, 300);
  await p.page.mouse.move(4, 302);
  await p.page.getByRole('button', { name, exact: true }).click();
}

/** Drags the incoming screen's knob by dy pixels (negative: up). */
async function slide(p, dy) {
  const box = await p.page.locator('.inc-knob').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await p.page.mouse.move(x, y);
  await p.page.mouse.down();
  for (let i = 1; i <= 5; i++) await p.page.mouse.move(x, y + (dy * i) / 5);
  await p.page.mouse.up();
}

test('a voice call: rings, answered by sliding the knob, connects both ways with one security code, turns into video, and both log it', async () => {
  const ann = await person('Ann', 'annAAAA1');
  const bob = await person('Bob', 'bobBBBB1');
  await allOnline([ann, bob]);

  await call(ann, false);
  await ringing(bob);
  const screenText = await bob.page.locator('#incoming').innerText();
  assert.match(screenText, /Ann/);
  assert.match(screenText, /Audio call · Trip/);
  // a tap and a short slide do nothing; a real slide up answers
  await bob.page.locator('.inc-knob').click();
  await slide(bob, -40);
  await bob.page.waitForTimeout(300);
  assert.equal(await bob.page.evaluate(() => !!window.vqCalls.cs.inc && !window.vqCalls.cs.call), true);
  await slide(bob, -140);
  await Promise.all([connected(ann), connected(bob)]);

  // live remote audio on each side
  for (const p of [ann, bob]) {
    await p.page.waitForFunction(() => {
      const peer = [...window.vqCalls.cs.call.peers.values()][0];
      const t = peer.au.srcObject && peer.au.srcObject.getAudioTracks()[0];
      return t && t.readyState === 'live';
    }, null, { timeout: 10000 });
  }
  // the smaller id offered
  assert.deepEqual(await offers([ann, bob]), ['annAAAA1>bobBBBB1']);

  const codes = await Promise.all([ann, bob].map((p) => p.page.evaluate(() => window.vqCalls.actions.securityCode())));
  assert.match(codes[0], /^\d{5} \d{5} \d{5} \d{5}$/);
  assert.equal(codes[0], codes[1]);

  // the empty video line does not switch Bob to video; Ann's camera frames do
  assert.equal(await bob.page.evaluate(() => window.vqCalls.cs.call.video), false);
  await ann.page.evaluate(() => window.vqCalls.actions.camOn(true));
  await bob.page.waitForFunction(() => {
    const c = window.vqCalls.cs.call;
    const peer = [...c.peers.values()][0];
    return c.video && peer.v.videoWidth > 0;
  }, null, { timeout: 15000 });

  // malformed signals for the running call change nothing and throw nothing
  await ann.page.evaluate(() => {
    const c = window.vqCalls.cs.call;
    const junk = [
      { k: 'offer', sdp: { type: 'offer', sdp: 'x'.repeat(80001) } }, { k: 'offer', sdp: 'v=0' }, { k: 'answer', sdp: { type: 'answer', sdp: 'garbage' } },
      { k: 'ice', cand: 'candidate:1' }, { k: 'ice', cand: { candidate: 'candidate:x', sdpMLineIndex: 'a' } }, { k: 'ice', cand: null },
      { k: 'cam', on: 'yes' }, { k: 'rx', e: '<b>' }, { k: 'rec', on: 1 }, { k: 'live', n: -5 }, { k: 'here' }, { k: 'nonsense' }, { k: 42 },
      { k: 'decline', busy: 'x' }, { k: 'join', name: { x: 1 }, color: 'url(x)' },
    ];
    for (const o of junk) c.room.send({ t: 'call', cid: c.cid, from: window.me.id, ...o });
  });
  await bob.page.waitForTimeout(500);
  await connected(bob);

  // sharing the screen puts it on the video line, and stopping puts the camera back
  const videoSent = (what) =>
    ann.page.waitForFunction((w) => {
      const c = window.vqCalls.cs.call;
      const p = [...c.peers.values()][0];
      const t = p.pc.getSenders().find((s) => s.track && s.track.kind === 'video')?.track;
      return (t === c.scr ? 'screen' : t === c.local.getVideoTracks()[0] ? 'camera' : String(t)) === w;
    }, what, { timeout: 5000 });
  await ann.page.evaluate(() => window.vqCalls.actions.toggleShare());
  await ann.page.waitForFunction(() => !!window.vqCalls.cs.call.scr, null, { timeout: 10000 });
  await videoSent('screen');
  await toasted(ann, 'You are sharing your screen');
  await ann.page.evaluate(() => window.vqCalls.actions.toggleShare());
  await videoSent('camera');
  await toasted(ann, 'Screen sharing stopped');

  // Ann records through the More sheet: Bob is told, and stopping saves a non-empty file
  await press(ann, 'More');
  await press(ann, 'Record this call');
  await toasted(ann, 'Recording the video call · everyone can see it is being recorded');
  const note = bob.page.locator('.c3-recnote');
  await note.waitFor({ state: 'visible', timeout: 5000 });
  assert.equal(await note.innerText(), 'Ann is recording this call');
  await ann.page.waitForTimeout(2200);
  const [download] = await Promise.all([
    ann.page.waitForEvent('download', { timeout: 10000 }),
    press(ann, 'Stop recording and save'),
  ]);
  assert.match(download.suggestedFilename(), /^Video call recording \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d Trip\.(webm|mp4)$/);
  const saved = await download.path();
  assert.ok(statSync(saved).size > 10000, 'the recording holds about two seconds of video');
  await note.waitFor({ state: 'hidden', timeout: 5000 });

  await ann.page.evaluate(() => window.vqCalls.actions.hangUp());
  await bob.page.waitForFunction(() => !window.vqCalls.cs.call, null, { timeout: 10000 });

  const a = await lastEntry(ann);
  const b = await lastEntry(bob);
  assert.equal(a.mid, b.mid);
  assert.deepEqual({ dir: a.dir, note: a.note, missed: a.missed }, { dir: 'out', note: '', missed: false });
  assert.deepEqual({ dir: b.dir, from: b.from, note: b.note }, { dir: 'in', from: 'annAAAA1', note: '' });
  assert.ok(a.dur >= 1 && b.dur >= 1, `durations ${a.dur} and ${b.dur}`);
  assert.equal(await ann.page.evaluate(() => window.vqCalls.actions.securityCode()), '');
  await ann.close();
  await bob.close();
});

test('three people form a full mesh; the late joiner is offered to by smaller ids and offers to larger ones', async () => {
  const ann = await person('Ann', 'a1xxxxxx');
  const cyd = await person('Cyd', 'b5xxxxxx'); // joins late, between the two by id
  const bob = await person('Bob', 'c9xxxxxx');
  await allOnline([ann, bob, cyd]);

  await call(ann, false);
  await ringing(bob);
  await ringing(cyd);
  await bob.page.evaluate(() => window.vqHooks.acceptCall());
  await Promise.all([connected(ann), connected(bob)]);

  // Cyd let it ring out quietly, then sees the call going on and joins it from the header
  await cyd.page.evaluate(() => window.vqHooks.dismissIncoming(true));
  await cyd.page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), TRIP);
  const join = cyd.page.locator('.join-call');
  await join.waitFor({ state: 'visible', timeout: 15000 });
  await join.click();
  await Promise.all([connected(ann, 2), connected(bob, 2), connected(cyd, 2)]);

  assert.deepEqual(await offers([ann, bob, cyd]), ['a1xxxxxx>b5xxxxxx', 'a1xxxxxx>c9xxxxxx', 'b5xxxxxx>c9xxxxxx']);
  const here = await bob.page.evaluate(() => window.sentCalls.filter((o) => o.k === 'here').map((o) => o.to));
  assert.deepEqual(here, ['b5xxxxxx']);

  // one leaves; the other two stay connected
  await cyd.page.evaluate(() => window.vqCalls.actions.hangUp());
  await Promise.all([connected(ann, 1), connected(bob, 1)]);
  await ann.page.evaluate(() => window.vqCalls.actions.hangUp());
  await bob.page.waitForFunction(() => !window.vqCalls.cs.call, null, { timeout: 10000 });
  for (const p of [ann, bob, cyd]) await p.close();
});

test('two offers at once: the smaller id keeps its offer and the larger answers it', async () => {
  const ann = await person('Ann', 'annGLAR1');
  const bob = await person('Bob', 'bobGLAR1');
  await allOnline([ann, bob]);
  // both already count themselves in call "glare0000001" before either offers (a candidate
  // for a call not yet there is dropped); their offers are held until both have made one, so
  // each arrives while the other side has offered too
  const arm = (p) =>
    p.page.evaluate(async (s) => {
      const room = window.rooms.get(s);
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const { cs, newCall } = window.vqCalls;
      const c = newCall(room, 'glare0000001', { stream, video: false }, false, false);
      cs.call = c;
      const send = room.send;
      window.held = [];
      room.send = (o, b) => (o.k === 'offer' ? (window.held.push([o, b]), true) : send(o, b));
      window.release = () => {
        room.send = send;
        for (const [o, b] of window.held) send(o, b);
      };
    }, TRIP);
  await arm(ann);
  await arm(bob);
  for (const [p, other] of [[ann, bob], [bob, ann]]) {
    await p.page.evaluate((to) => window.vqCalls.offerTo(window.vqCalls.cs.call, to, 'x', '#123456'), other.id);
  }
  for (const p of [ann, bob]) await p.page.waitForFunction(() => window.held.length === 1);
  await Promise.all([ann, bob].map((p) => p.page.evaluate(() => window.release())));
  await Promise.all([connected(ann), connected(bob)]);
  const offered = (p) => p.page.evaluate(() => [...window.vqCalls.cs.call.peers.values()].map((x) => x.offered));
  assert.deepEqual(await offered(ann), [true]);
  assert.deepEqual(await offered(bob), [false]);
  for (const p of [ann, bob]) await p.page.evaluate(() => window.vqCalls.actions.hangUp());
  await ann.close();
  await bob.close();
});

test('busy, declined and stale rings: "Line is busy", "Call declined", a missed entry instead of a screen', async () => {
  const ann = await person('Ann', 'annBUSY1');
  const bob = await person('Bob', 'bobBUSY1', [TRIP, WORK]);
  const cyd = await person('Cyd', 'cydBUSY1', [WORK]);
  await allOnline([ann, bob]);
  await allOnline([bob, cyd], WORK);

  // Cyd rings Bob in another chat; Ann's ring then gets a busy decline
  await call(cyd, false, WORK);
  await ringing(bob);
  await call(ann, false);
  await ann.page.waitForFunction(() => !window.vqCalls.cs.call, null, { timeout: 15000 });
  assert.equal(await toastText(ann), 'Line is busy');
  assert.equal((await lastEntry(ann)).note, 'Busy');
  const missed = await lastEntry(bob);
  assert.deepEqual({ dir: missed.dir, missed: missed.missed, from: missed.from }, { dir: 'in', missed: true, from: 'annBUSY1' });

  // Bob declines Cyd by sliding down (the keyboard's arrow)
  await bob.page.keyboard.press('ArrowDown');
  await cyd.page.waitForFunction(() => !window.vqCalls.cs.call, null, { timeout: 15000 });
  assert.equal(await toastText(cyd), 'Call declined');
  assert.equal((await lastEntry(cyd, WORK)).note, 'Declined');
  assert.equal((await lastEntry(bob, WORK)).declined, true);

  // a ring sent six minutes ago is only a missed call
  await ann.page.evaluate((s) => {
    const room = window.rooms.get(s);
    room.send({ t: 'call', k: 'ring', cid: 'stale0000001', from: window.me.id, name: 'Ann', video: true, sts: Date.now() - 6 * 60000 });
  }, TRIP);
  await bob.page.waitForFunction((s) => window.rooms.get(s).byId.has('call-stale0000001'), TRIP, { timeout: 15000 });
  const stale = await bob.page.evaluate((s) => window.rooms.get(s).byId.get('call-stale0000001').card, TRIP);
  assert.deepEqual({ missed: stale.missed, video: stale.video, dir: stale.dir }, { missed: true, video: true, dir: 'in' });
  assert.equal(await bob.page.evaluate(() => !!window.vqCalls.cs.inc), false);
  for (const p of [ann, bob, cyd]) await p.close();
});

test('nobody answers for 45 s (fake clock): the caller ends with "No answer" and the ring becomes a missed call', async () => {
  const ann = await person('Ann', 'annNOAN1', [TRIP], { clock: true });
  const bob = await person('Bob', 'bobNOAN1');
  await allOnline([ann, bob]);
  await call(ann, true);
  await ringing(bob);
  await ann.page.clock.fastForward(45000);
  await ann.page.waitForFunction(() => !window.vqCalls.cs.call, null, { timeout: 10000 });
  assert.equal(await toastText(ann), 'No answer');
  assert.equal((await lastEntry(ann)).note, 'No answer');
  // the caller's "end" turns Bob's ringing screen into a missed call
  await bob.page.waitForFunction(() => !window.vqCalls.cs.inc, null, { timeout: 10000 });
  assert.equal((await lastEntry(bob)).missed, true);
  assert.equal(await bob.page.locator('#incoming').count(), 0);
  await ann.close();
  await bob.close();
});

test('the desktop host hands over a ring it answered: the page opens the chat and accepts', async () => {
  const ann = await person('Ann', 'annDESK1');
  const bob = await person('Bob', 'bobDESK1');
  await allOnline([ann, bob]);
  await call(ann, false);
  const ring = await ann.page.evaluate(() => {
    const c = window.vqCalls.cs.call;
    return { secret: c.room.chat.secret, cid: c.cid, from: window.me.id, name: 'Ann', video: false, t: Date.now(), chat: 'Trip' };
  });
  await ringing(bob);
  await bob.page.evaluate((r) => window.vqAction('answer:' + JSON.stringify(r)), ring);
  await Promise.all([connected(ann), connected(bob)]);
  assert.equal(await bob.page.evaluate(() => window.active && window.active.chat.name), 'Trip');
  assert.equal(await bob.page.evaluate(() => window.vqCalls.cs.call.inFrom), 'annDESK1');
  await bob.page.evaluate(() => window.vqCalls.actions.hangUp());
  await ann.page.waitForFunction(() => !window.vqCalls.cs.call, null, { timeout: 10000 });
  await ann.close();
  await bob.close();
});

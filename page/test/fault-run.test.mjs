// A small randomized fault run: four members of one chat on three real Aedes brokers, with
// random messages, edits, deletes and reactions while members close and reopen their page
// (a fresh session each time, so only the other members can fill the gap) and clocks run off
// by minutes. At the end every member must hold exactly the chat the log of what was done
// says: no message lost, doubled or resurrected, every edit and reaction in place. The seed
// is printed with any failure; VQ_FAULT_SEED replays one.
import './helpers/page-in-node.mjs';
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Room } from '../src/relay/room.js';
import { b64u, rnd } from '../src/core/bytes.js';
import { startBroker } from './helpers/aedes-broker.mjs';
import { fakeClock } from './helpers/fake-clock.mjs';
import { device } from './helpers/devices.mjs';

const SEED = Number(process.env.VQ_FAULT_SEED) || 20270103;
const ROUNDS = 3;
const STEPS = 14;

function prng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const rooms = [];
let brokers = [];
after(async () => {
  for (const r of rooms) r.stop();
  await Promise.all(brokers.map((b) => b.close()));
});

test(`fault run (seed ${SEED}): every member ends with the chat the log says`, async () => {
  brokers = await Promise.all([0, 1, 2].map(() => startBroker()));
  const urls = brokers.map((b) => b.url);
  const rand = prng(SEED);
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const clock = fakeClock();
  const secret = b64u(rnd(16));
  const chat = () => ({ secret, name: 'Fault run', created: 0 });
  const devs = ['Ann', 'Bob', 'Cyd', 'Dee'].map((n) => device(n, { clock, brokers: urls }));
  devs[1].offset = -5 * 60000; // Bob's clock runs five minutes behind
  devs[2].offset = 6 * 60000; // Cyd's six minutes ahead
  const at = new Map(); // device → its room, while its page is open
  const open = (d) => {
    const r = new Room(chat(), d.env);
    rooms.push(r);
    at.set(d, r);
    return r;
  };
  const log = []; // what happened, for the failure message
  const want = new Map(); // mid → { text, edited, from, reacts: Set }
  const step = async (ms = 50) => {
    await clock.advance(ms);
    await new Promise((r) => setTimeout(r, 2));
  };
  const settle = async (until, what, maxMs = 60000) => {
    for (let spent = 0; !until(); spent += 100) {
      if (spent > maxMs) assert.fail(`seed ${SEED}: ${what} did not happen; log:\n${log.join('\n')}`);
      await step(100);
    }
  };
  const ready = (r) => r.clients.length === 3 && r.clients.every((c) => c.ready);

  for (const d of devs) open(d);
  await settle(() => [...at.values()].every(ready), 'everyone online');
  await settle(() => [...at.values()].every((r) => r.members.size === 3 && [...r.members.values()].every((m) => m.online)), 'everyone sees everyone');

  for (let round = 0; round < ROUNDS; round++) {
    for (let i = 0; i < STEPS; i++) {
      const openDevs = devs.filter((d) => at.has(d) && ready(at.get(d)));
      const d = pick(openDevs);
      const r = at.get(d);
      const mine = [...want.entries()].filter(([mid, w]) => w.from === d.me.id && r.byId.has(mid));
      const roll = rand();
      if (roll < 0.45 || !want.size) {
        const m = r.sendMsg({ text: `r${round} s${i} from ${d.me.name}` });
        want.set(m.mid, { text: m.text, edited: false, from: d.me.id, reacts: new Set() });
        log.push(`${d.me.name} sends ${m.mid}`);
      } else if (roll < 0.6 && mine.length) {
        const [mid, w] = pick(mine);
        w.text = w.text + ' (edited)';
        w.edited = true;
        r.editMsg(mid, w.text);
        log.push(`${d.me.name} edits ${mid}`);
      } else if (roll < 0.7 && mine.length) {
        const [mid] = pick(mine);
        want.delete(mid);
        r.deleteMsg(mid, true);
        log.push(`${d.me.name} deletes ${mid}`);
      } else if (roll < 0.85) {
        const held = [...want.keys()].filter((mid) => r.byId.has(mid) && !want.get(mid).reacts.has(d.me.id));
        if (held.length) {
          const mid = pick(held);
          want.get(mid).reacts.add(d.me.id);
          r.react(mid, '👍');
          log.push(`${d.me.name} reacts to ${mid}`);
        }
      } else if (openDevs.length > 2) {
        // the page closes; it comes back at the end of the round with a fresh session
        await r.saveNow();
        r.stop();
        at.delete(d);
        log.push(`${d.me.name} closes the page`);
      }
      await step(pick([20, 50, 200, 600]));
    }
    // everyone away comes back, asks what they missed, and the answers go out
    for (const d of devs.filter((x) => !at.has(x))) {
      open(d);
      log.push(`${d.me.name} opens the page again`);
    }
    await settle(() => [...at.values()].every(ready), 'everyone online again');
    for (let t = 0; t < 120; t++) await step(100);
  }

  const state = (r) =>
    [...r.msgs].map((m) => [m.mid, m.text, !!m.edited, [...(m.reacts['👍'] || [])].sort().join(',')]).sort((a, b) => (a[0] < b[0] ? -1 : 1));
  const expected = [...want.entries()].map(([mid, w]) => [mid, w.text, w.edited, [...w.reacts].sort().join(',')]).sort((a, b) => (a[0] < b[0] ? -1 : 1));
  const done = () => devs.every((d) => JSON.stringify(state(at.get(d))) === JSON.stringify(expected));
  for (let spent = 0; !done() && spent < 30000; spent += 100) await step(100);
  const differences = [];
  for (const d of devs) {
    const got = new Map(state(at.get(d)).map((x) => [x[0], x]));
    for (const w of expected) {
      const g = got.get(w[0]);
      if (!g) differences.push(`${d.me.name} lacks ${w.join(' | ')}`);
      else if (JSON.stringify(g) !== JSON.stringify(w)) differences.push(`${d.me.name} holds ${g.join(' | ')} instead of ${w.join(' | ')}`);
      got.delete(w[0]);
    }
    for (const g of got.values()) differences.push(`${d.me.name} holds ${g.join(' | ')}, which the log deleted`);
  }
  assert.deepEqual(differences, [], `seed ${SEED}; log:\n${log.join('\n')}`);
});

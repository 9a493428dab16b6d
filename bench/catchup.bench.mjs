// Catch-up after an hour away, and what the clock bookkeeping costs.
//   node bench/catchup.bench.mjs [messages=150] [runs=3]
//
// 1. Ann's and Bob's rooms (the page's own room engine in node) hold an hour of messages on
//    three loopback Aedes brokers; Cyd, who was away the whole hour, comes back: timed from
//    her room's start to the moment it holds every message (answers come 60 at a time, each
//    after a random wait, so the figure is mostly the protocol's own pacing).
// 2. The clock bookkeeping of every received object (noting its stamp, judging its age), per
//    object, over a chat of 20 members.
import '../page/test/helpers/page-in-node.mjs';
import { Room } from '../page/src/relay/room.js';
import { newRecord } from '../page/src/relay/room-messages.js';
import { storedForm } from '../page/src/relay/room-history.js';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { noteStamp, sentAgo } from '../page/src/relay/room-clocks.js';
import { startBroker } from '../page/test/helpers/aedes-broker.mjs';
import { device, realClock, waitFor } from '../page/test/helpers/devices.mjs';

const COUNT = Number(process.argv[2]) || 150;
const RUNS = Number(process.argv[3]) || 3;
const pct = (list, p) => list.slice().sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor((list.length * p) / 100))];

// ---------------------------------------------------------------- 1. catch-up

const brokers = await Promise.all([0, 1, 2].map(() => startBroker()));
const urls = brokers.map((b) => b.url);
const took = [];
for (let run = 0; run < RUNS; run++) {
  const secret = b64u(rnd(16));
  const [ann, bob, cyd] = ['Ann', 'Bob', 'Cyd'].map((n) => device(n, { clock: realClock, brokers: urls }));
  const start = Date.now() - 3600000;
  const history = Array.from({ length: COUNT }, (_, i) =>
    storedForm(newRecord({ mid: 'm' + run + '-' + i, from: i % 2 ? ann.me.id : bob.me.id, name: i % 2 ? 'Ann' : 'Bob', ts: start + i * 20000, text: 'message ' + i })));
  for (const d of [ann, bob]) d.store.set('vq.h.' + secret, history);
  // Cyd left just before the hour began
  cyd.store.set('vq.h.' + secret, [storedForm(newRecord({ mid: 'before-' + run, from: ann.me.id, name: 'Ann', ts: start - 60000, text: 'see you' }))]);
  const rooms = [ann, bob].map((d) => new Room({ secret, name: 'Bench', created: 0 }, d.env));
  await waitFor(() => rooms.every((r) => r.status === 'online'), 'Ann and Bob online', 20000);
  const t0 = Date.now();
  const rc = new Room({ secret, name: 'Bench', created: 0 }, cyd.env);
  await waitFor(() => rc.msgs.length === COUNT + 1, 'Cyd caught up', 60000);
  took.push(Date.now() - t0);
  for (const r of [...rooms, rc]) r.stop();
}
console.log(`catch-up after an hour away with ${COUNT} messages: p50 ${pct(took, 50)} ms, max ${Math.max(...took)} ms (${RUNS} runs, 3 brokers)`);
await Promise.all(brokers.map((b) => b.close()));

// ---------------------------------------------------------------- 2. clock bookkeeping

const room = {};
const ids = Array.from({ length: 20 }, (_, i) => 'member' + i);
const N = 200000;
let now = Date.now();
let late = 0;
const t1 = performance.now();
for (let i = 0; i < N; i++) {
  const id = ids[i % ids.length];
  now += 5;
  const sts = now - 40 - (i % 7);
  noteStamp(room, id, sts, now);
  if (sentAgo(room, id, sts, now) > 300000) late++;
}
const us = ((performance.now() - t1) * 1000) / N;
if (late) throw new Error('fresh objects judged late');
console.log(`clock bookkeeping per received object: ${us.toFixed(3)} µs (${N} objects, ${ids.length} members)`);
process.exit(0);

// The clock's sweep of disappearing messages over many chats, with the page's own rooms
// (offline, on a fake clock) in node.
//   node bench/timed.bench.mjs [chats=50] [messages=300]
//
// 1. A quiet run: nothing is due in any chat; each chat's next expiry is remembered, so a run
//    should not look through the messages. Goal: under 0.1 ms per run for 50 chats.
// 2. A run where one message in every chat is due (each removal writes the history later).
//    Report only.
import '../page/test/helpers/page-in-node.mjs';
import { performance } from 'node:perf_hooks';
import { Room } from '../page/src/relay/room.js';
import { rooms } from '../page/src/core/state.js';
import { b64u, rnd } from '../page/src/core/bytes.js';
import { ttlSweep } from '../page/src/extras/ttl-sweep.js';
import { fakeClock } from '../page/test/helpers/fake-clock.mjs';
import { device } from '../page/test/helpers/devices.mjs';

const CHATS = Number(process.argv[2]) || 50;
const MESSAGES = Number(process.argv[3]) || 300;

const clock = fakeClock();
const dev = device('Ann', { clock, brokers: [] });
const t0 = clock.now();
for (let c = 0; c < CHATS; c++) {
  const secret = b64u(rnd(16));
  const room = new Room({ secret, name: 'Chat ' + c, created: 0 }, dev.env);
  for (let i = 0; i < MESSAGES; i++) {
    room.handle({ t: 'msg', mid: 'm' + c + '-' + i, from: 'other001', name: 'Olga', color: '#3fb5b8', ts: t0 + i, text: 'n' + i, ttl: 3600 + i });
  }
  rooms.set(secret, room);
}

const time = (fn, n) => {
  const start = performance.now();
  for (let i = 0; i < n; i++) fn(i);
  return (performance.now() - start) / n;
};

ttlSweep(t0); // the first look at every chat
const quiet = time(() => ttlSweep(t0 + 1000), 1000);
console.log(`quiet run, ${CHATS} chats × ${MESSAGES} messages: ${(quiet * 1000).toFixed(1)} µs per run (goal < 100 µs)`);
const due = time((i) => ttlSweep(t0 + (3600 + i) * 1000 + i), 20);
console.log(`a run with one due message per chat: ${due.toFixed(2)} ms per run`);
for (const room of rooms.values()) room.stop();
process.exit(0);

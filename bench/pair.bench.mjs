// Connect with a code, end to end in one process: the inviting and the joining side through
// three Aedes brokers on loopback with the page's MQTT client and personal key pairs.
//   node bench/pair.bench.mjs [runs=10]
//
// Each run times the joining side from pressing "Connect" to holding the chat secret, with
// the inviting side accepting as soon as it is asked; the code's channel was already open.
// Goal: p50 ≤ 500 ms on loopback (the relays, not the code, set the pace in real use).
import '../page/test/helpers/page-in-node.mjs';
import { rnd } from '../page/src/core/bytes.js';
import { makePair, openText, pairwiseKey, sealText } from '../page/src/groups/ek-crypto.js';
import { startHostCode } from '../page/src/groups/pair-host-flow.js';
import { startJoinCode } from '../page/src/groups/pair-join-flow.js';
import { startBroker } from '../scripts/loopback-broker.mjs';
import { device, realClock } from '../page/test/helpers/devices.mjs';

const RUNS = Number(process.argv[2]) || 10;
const brokers = await Promise.all([startBroker(), startBroker(), startBroker()]);
const urls = brokers.map((b) => b.url);

async function keysOf() {
  const p = await makePair();
  return {
    ready: async () => p,
    myEk: () => p.pub,
    wrapFor: async (pub, s) => sealText(await pairwiseKey(p.priv, pub), s),
    unwrapFrom: async (pub, box) => openText(await pairwiseKey(p.priv, pub), box).catch(() => null),
  };
}

const times = [];
for (let i = 0; i < RUNS; i++) {
  const A = device('Ann', { clock: realClock, brokers: urls });
  const B = device('Bob', { clock: realClock, brokers: urls });
  const [kA, kB] = await Promise.all([keysOf(), keysOf()]);
  let waiting;
  const ready = new Promise((r) => (waiting = r));
  let host;
  host = await startHostCode({
    env: A.env, keys: kA, randomBytes: rnd,
    on: { status: (t) => t.startsWith('Waiting') && waiting(), ask: () => host.accept() },
  });
  await ready;
  const t0 = performance.now();
  const done = await new Promise((resolve, reject) => {
    startJoinCode(host.code, { env: B.env, keys: kB, on: { connected: resolve, failed: reject } }).catch(reject);
  });
  times.push(performance.now() - t0);
  if (done.secret !== host.secret) throw new Error('the sides hold different secrets');
  // each run has its own code and channel; the accepted ones close by themselves after 9 s
}
times.sort((a, b) => a - b);
const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
console.log(`connect with a code, ${RUNS} runs over 3 loopback brokers: p50 ${at(0.5).toFixed(0)} ms, p90 ${at(0.9).toFixed(0)} ms, max ${times.at(-1).toFixed(0)} ms`);
await Promise.all(brokers.map((b) => b.close()));
process.exit(0);

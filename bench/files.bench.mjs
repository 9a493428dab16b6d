// An inline file of 900 KB (921600 bytes, the most that rides inside a message) from one page
// to another through three Aedes brokers on loopback, in headless Chromium.
//   node bench/files.bench.mjs [runs=10]
//
// The time runs from the sender's sendBlob to the moment the receiver holds the bytes. Both
// pages live in one browser on one machine, so Date.now() is a clock they share. Goal: p50
// ≤ 300 ms.
import { startBroker } from '../scripts/loopback-broker.mjs';
import { launchChromium, servePage } from '../e2e/fixtures.mjs';

const RUNS = Number(process.argv[2]) || 10;
const SECRET = 'FilesBenchChatSecret_001';
const WAIT = { timeout: 30000 };

const served = await servePage();
const base = served.base;
const brokers = await Promise.all([startBroker(), startBroker(), startBroker()]);
const browser = await launchChromium();

function seed({ urls, me, secret }) {
  window.VQ_BROKERS = urls;
  localStorage.setItem('vq.me', JSON.stringify(me));
  localStorage.setItem('vq.chats', JSON.stringify([{ secret, name: 'Bench', created: 1 }]));
  localStorage.setItem('vq.nameAsked', '1');
}

async function person(name, id) {
  const context = await browser.newContext();
  await context.addInitScript(seed, { urls: brokers.map((b) => b.url), me: { id, name, color: '#5fb84a' }, secret: SECRET });
  const page = await context.newPage();
  await page.goto(base);
  await page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', SECRET, WAIT);
  return page;
}

const ann = await person('Ann', 'annAAAA1');
const bob = await person('Bob', 'bobBBBB1');
await bob.waitForFunction((s) => window.rooms.get(s).members.get('annAAAA1')?.online, SECRET, WAIT);

const times = [];
for (let i = 0; i < RUNS; i++) {
  const { mid, t0 } = await ann.evaluate(async (s) => {
    const b = new Uint8Array(921600);
    crypto.getRandomValues(b.subarray(0, 65536));
    for (let k = 65536; k < b.length; k += 65536) b.copyWithin(k, 0, 65536);
    const blob = new Blob([b], { type: 'application/octet-stream' });
    const t = Date.now();
    const m = await window.vqHooks.sendBlob(window.rooms.get(s), blob, 'bench.bin');
    return { mid: m.mid, t0: t };
  }, SECRET);
  const t1 = await bob
    .waitForFunction(([s, id]) => {
      const m = window.rooms.get(s).byId.get(id);
      return m && m.att && m.att.state === 'done' && Date.now();
    }, [SECRET, mid], { ...WAIT, polling: 'raf' })
    .then((h) => h.jsonValue());
  times.push(t1 - t0);
}

times.sort((a, b) => a - b);
const p50 = times[Math.floor(times.length / 2)];
console.log(`inline 900 KB through 3 brokers: p50 ${p50} ms, min ${times[0]} ms, max ${times.at(-1)} ms (${RUNS} runs; goal ≤ 300 ms)`);

await browser.close();
for (const b of brokers) await b.close();
await served.close();

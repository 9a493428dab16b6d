// Calls in headless Chromium with fake camera and microphone, signalled through an Aedes
// broker on loopback, media over WebRTC on loopback.
//   node bench/calls.bench.mjs [calls=10] [seconds=20]
//
// 1. Set-up time: Ann places a voice call, Bob's page accepts the moment the ring shows; the
//    time runs from Ann's call to the moment both connections report "connected". Both pages
//    live in one browser on one machine, so Date.now() is a clock they share. Goal: p50 ≤ 1.5 s.
// 2. CPU of a three-person video call at 720p: the processor time of every Chromium process
//    over `seconds` once all three are connected, as a share of one core. Report only.
import { readFileSync, readdirSync } from 'node:fs';
import { startBroker } from '../scripts/loopback-broker.mjs';
import { FAKE_MEDIA, launchChromium, servePage } from '../e2e/fixtures.mjs';

const CALLS = Number(process.argv[2]) || 10;
const SECONDS = Number(process.argv[3]) || 20;
const SECRET = 'CallsBenchChatSecret_001';
const WAIT = { timeout: 30000 };

const served = await servePage();
const base = served.base;
const broker = await startBroker();
const browser = await launchChromium(FAKE_MEDIA);

function seed({ urls, me, secret }) {
  window.VQ_BROKERS = urls;
  window.VQ_ICE = { iceServers: [] };
  localStorage.setItem('vq.me', JSON.stringify(me));
  localStorage.setItem('vq.chats', JSON.stringify([{ secret, name: 'Bench', created: 1 }]));
  localStorage.setItem('vq.nameAsked', '1');
  localStorage.setItem('vq.perm', '1');
  localStorage.setItem('vq.q', JSON.stringify({ res: '720', fps: 30, aud: 'hd' }));
}

async function person(name, id) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  await context.grantPermissions(['microphone', 'camera']);
  await context.addInitScript(seed, { urls: [broker.url], me: { id, name, color: '#5fb84a' }, secret: SECRET });
  const page = await context.newPage();
  await page.goto(base);
  await page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', SECRET, WAIT);
  // answer every ring at once, and note when each connection comes up
  await page.evaluate(() => {
    setInterval(() => {
      if (window.vqCalls.cs.inc && !window.vqCalls.cs.call) window.vqHooks.acceptCall();
      const c = window.vqCalls.cs.call;
      if (c && !window.upAt && c.peers.size && [...c.peers.values()].every((p) => p.pc.connectionState === 'connected')) window.upAt = Date.now();
    }, 5);
  });
  return page;
}

const pct = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const people = [await person('Ann', 'a1benchx'), await person('Bob', 'b2benchx'), await person('Cyd', 'c3benchx')];
const [ann, bob, cyd] = people;
for (const p of people) {
  await p.waitForFunction(([s, n]) => window.rooms.get(s).onlineOthers().length === n, [SECRET, 2], WAIT);
}

// ---------------------------------------------------------------- 1. set-up time (Ann and Bob)

await cyd.evaluate(() => {
  // Cyd stays out of the set-up measurement
  window.vqHooks.acceptCall = () => window.vqHooks.dismissIncoming(true);
});
const times = [];
for (let i = 0; i < CALLS; i++) {
  for (const p of [ann, bob]) await p.evaluate(() => (window.upAt = 0));
  const t0 = await ann.evaluate((s) => {
    const t = Date.now();
    window.vqHooks.startCall(window.rooms.get(s), false, true);
    return t;
  }, SECRET);
  const up = await Promise.all([ann, bob].map((p) => p.waitForFunction(() => window.upAt, null, WAIT).then((h) => h.jsonValue())));
  times.push(Math.max(...up) - t0);
  await ann.evaluate(() => window.vqCalls.actions.hangUp());
  await bob.waitForFunction(() => !window.vqCalls.cs.call && !window.vqCalls.cs.inc, null, WAIT);
  await cyd.waitForFunction(() => !window.vqCalls.cs.inc, null, WAIT);
  await new Promise((r) => setTimeout(r, 300));
}
console.log(`set-up: ${CALLS} calls, p50 ${pct(times, 0.5)} ms, max ${Math.max(...times)} ms (goal p50 ≤ 1500 ms)`);

// ---------------------------------------------------------------- 2. CPU of a three-person 720p video call

await cyd.reload();
await cyd.waitForFunction((s) => window.rooms.get(s)?.status === 'online', SECRET, WAIT);
await cyd.evaluate(() => setInterval(() => window.vqCalls.cs.inc && !window.vqCalls.cs.call && window.vqHooks.acceptCall(), 5));
await ann.waitForFunction((s) => window.rooms.get(s).onlineOthers().length === 2, SECRET, WAIT);
await ann.evaluate((s) => window.vqHooks.startCall(window.rooms.get(s), true, true), SECRET);
for (const p of people) {
  await p.waitForFunction(() => {
    const c = window.vqCalls.cs.call;
    return c && c.peers.size === 2 && [...c.peers.values()].every((x) => x.pc.connectionState === 'connected');
  }, null, WAIT);
}
await new Promise((r) => setTimeout(r, 3000));
const sent = await ann.evaluate(async () => {
  const c = window.vqCalls.cs.call;
  const s = c.local.getVideoTracks()[0].getSettings();
  return `${s.width}x${s.height}@${s.frameRate}`;
});

const TICK = 100; // clock ticks per second of /proc figures on Linux
function chromiumCpu() {
  let ticks = 0;
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (!/\((chromium|chrome)[^)]*\)/.test(stat)) continue;
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(f[11]) + Number(f[12]);
    } catch {
      // the process ended meanwhile
    }
  }
  return ticks / TICK;
}
const cpu0 = chromiumCpu();
const w0 = Date.now();
await new Promise((r) => setTimeout(r, SECONDS * 1000));
const cpu = chromiumCpu() - cpu0;
const wall = (Date.now() - w0) / 1000;
console.log(`3-person video call (camera ${sent}): Chromium used ${((100 * cpu) / wall).toFixed(0)} % of one core over ${wall.toFixed(0)} s (all three pages, both ends of every connection)`);

for (const p of people) await p.evaluate(() => window.vqCalls.actions.hangUp());
await browser.close();
await broker.close();
await served.close();

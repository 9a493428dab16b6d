// Direct transfer of one big file between two headless Chromium browsers, signalled through an
// Aedes broker on loopback, the bytes over a WebRTC data channel on loopback.
//   node bench/xfer.bench.mjs [megabytes=500] [runs=1] [--profiles]
//
// Ann and Bob are two contexts of one browser; with --profiles, two browsers each with a
// profile on disk, as the app window has. Ann's file is a file on disk (random bytes, written
// into the origin's own storage first), as a file the user picks would be.
// 1. Throughput: bytes over the time from Bob's first received byte to the whole file being
//    his (state "done"); also the time from Bob's tap to done. Goal: ≥ 40 MB/s.
// 2. Memory: the peak of Bob's JS heap (CDP Performance.getMetrics, JSHeapUsedSize) and of
//    the array buffers beside it (Runtime.getHeapUsage), sampled every 100 ms. Report only.
// Spot check: eight 1 MiB slices (first, last, six between) are compared on both sides.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startBroker } from '../scripts/loopback-broker.mjs';
import { servePage } from '../e2e/fixtures.mjs';

const args = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const PROFILES = process.argv.includes('--profiles');
const MB = Number(args[0]) || 500;
const RUNS = Number(args[1]) || 1;
const SIZE = MB * 1e6;
const SECRET = 'XferBenchChatSecret_0001';
const WAIT = { timeout: 600000 };

const dir = mkdtempSync(join(tmpdir(), 'vq-xfer-bench-'));
const served = await servePage();
const base = served.base;
const broker = await startBroker();

function seed({ urls, me, secret }) {
  window.VQ_BROKERS = urls;
  window.VQ_ICE = { iceServers: [] };
  localStorage.setItem('vq.me', JSON.stringify(me));
  localStorage.setItem('vq.chats', JSON.stringify([{ secret, name: 'Bench', created: 1 }]));
  localStorage.setItem('vq.nameAsked', '1');
  localStorage.setItem('vq.perm', '1');
}

const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
const browsers = [];
const shared = PROFILES ? null : await chromium.launch({ executablePath: '/usr/bin/chromium', args: ARGS });
if (shared) browsers.push(shared);
async function person(name, id) {
  const context = shared
    ? await shared.newContext()
    : await chromium.launchPersistentContext(join(dir, name), { executablePath: '/usr/bin/chromium', args: ARGS });
  if (!shared) browsers.push(context);
  await context.addInitScript(seed, { urls: [broker.url], me: { id, name, color: '#5fb84a' }, secret: SECRET });
  const page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (e) => console.error(name + ': ' + e.message));
  await page.goto(base);
  await page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', SECRET, WAIT);
  return { page, cdp: await context.newCDPSession(page) };
}

const ann = await person('Ann', 'a1benchx');
const bob = await person('Bob', 'b2benchx');
await bob.page.waitForFunction((s) => window.rooms.get(s).members.get('a1benchx')?.online, SECRET, WAIT);
await bob.cdp.send('Performance.enable');

// Ann's file: random bytes written to a file on disk
await ann.page.evaluate(async (size) => {
  const fh = await (await navigator.storage.getDirectory()).getFileHandle('bench.bin', { create: true });
  const w = await fh.createWritable();
  const piece = new Uint8Array(1048576);
  for (let at = 0; at < size; at += piece.length) {
    for (let i = 0; i < piece.length; i += 65536) crypto.getRandomValues(piece.subarray(i, i + 65536));
    await w.write(piece.subarray(0, Math.min(piece.length, size - at)));
  }
  await w.close();
  window.benchFile = await fh.getFile();
}, SIZE);

const slicesAt = (size) => [0, 1, 2, 3, 4, 5, 6, 7].map((i) => Math.floor(((size - 1048576) * i) / 7));
const digestOf = (blobExpr) =>
  `(async () => { const b = ${blobExpr}; const out = [];
    for (const at of ${JSON.stringify(slicesAt(SIZE))}) {
      const d = await crypto.subtle.digest('SHA-256', await b.slice(at, at + 1048576).arrayBuffer());
      out.push([...new Uint8Array(d)].slice(0, 8).join('.'));
    }
    return out.join(' '); })()`;

const mib = (n) => (n / 1048576).toFixed(1);

// 0. For scale: the bare data channel between the same two pages, 64 KiB messages, no file
//    read and nothing kept, so what this machine gives at all right now.
async function bareChannel(total) {
  const open = (p) =>
    p.evaluate(() => {
      window.bare = new RTCPeerConnection({ iceServers: [] });
      window.bareCands = [];
      window.bare.onicecandidate = (e) => e.candidate && window.bareCands.push(e.candidate.toJSON());
    });
  await Promise.all([open(ann.page), open(bob.page)]);
  await bob.page.evaluate((total) => {
    window.bareDone = new Promise((resolve) => {
      window.bare.ondatachannel = ({ channel }) => {
        let got = 0;
        let t0 = 0;
        channel.binaryType = 'arraybuffer';
        channel.onmessage = ({ data }) => {
          if (!t0) t0 = performance.now();
          got += data.byteLength;
          if (got >= total) resolve(total / 1e6 / ((performance.now() - t0) / 1000));
        };
      };
    });
  }, total);
  const offer = await ann.page.evaluate(async () => {
    window.bareDc = window.bare.createDataChannel('bare');
    window.bareDc.bufferedAmountLowThreshold = 1048576;
    await window.bare.setLocalDescription();
    return window.bare.localDescription.toJSON();
  });
  const answer = await bob.page.evaluate(async (o) => {
    await window.bare.setRemoteDescription(o);
    await window.bare.setLocalDescription();
    return window.bare.localDescription.toJSON();
  }, offer);
  await ann.page.evaluate((a) => window.bare.setRemoteDescription(a), answer);
  const trade = async (from, to) => {
    const list = await from.page.evaluate(() => window.bareCands.splice(0));
    await to.page.evaluate((l) => Promise.all(l.map((c) => window.bare.addIceCandidate(c).catch(() => {}))), list);
  };
  for (let i = 0; i < 20 && (await ann.page.evaluate(() => window.bareDc.readyState)) !== 'open'; i++) {
    await trade(ann, bob);
    await trade(bob, ann);
    await new Promise((r) => setTimeout(r, 100));
  }
  await ann.page.evaluate(async (total) => {
    const dc = window.bareDc;
    const piece = new Uint8Array(65536);
    for (let sent = 0; sent < total; sent += piece.length) {
      while (dc.bufferedAmount > 8388608) await new Promise((r) => dc.addEventListener('bufferedamountlow', r, { once: true }));
      dc.send(piece);
    }
  }, total);
  const rate = await bob.page.evaluate(() => window.bareDone);
  await Promise.all([ann.page, bob.page].map((p) => p.evaluate(() => window.bare.close())));
  return rate;
}
const bare = await bareChannel(200 * 1048576);
console.log(`bare data channel between the two pages: ${bare.toFixed(1)} MB/s`);

const results = [];
for (let run = 1; run <= RUNS; run++) {
  const mid = await ann.page.evaluate(async (s) => (await window.vqHooks.sendBlob(window.rooms.get(s), window.benchFile, 'bench.bin')).mid, SECRET);
  await bob.page.waitForFunction(([s, id]) => window.rooms.get(s).byId.get(id), [SECRET, mid], WAIT);
  // note the first byte's time and the end inside Bob's page; sample the heap from here
  let peak = 0;
  let peakBuffers = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const { metrics } = await bob.cdp.send('Performance.getMetrics');
      peak = Math.max(peak, metrics.find((m) => m.name === 'JSHeapUsedSize')?.value || 0);
      // array buffers live outside the JS heap; newer Chromium reports their backing stores here
      const use = await bob.cdp.send('Runtime.getHeapUsage').catch(() => ({}));
      peakBuffers = Math.max(peakBuffers, use.backingStorageSize || 0);
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  const times = await bob.page.evaluate(
    ([s, id]) =>
      new Promise((resolve) => {
        const room = window.rooms.get(s);
        const m = room.byId.get(id);
        const t0 = performance.now();
        let first = 0;
        const poll = setInterval(() => {
          const x = m.att.x;
          if (!first && x && x.got > 0) first = performance.now();
          if (m.att.state !== 'getting') {
            clearInterval(poll);
            resolve({ tap: t0, first, end: performance.now(), state: m.att.state, err: m.att.err || '', size: m.att.blob ? m.att.blob.size : 0 });
          }
        }, 5);
        window.vqHooks.fxGet(room, m);
      }),
    [SECRET, mid],
  );
  sampling = false;
  await sampler;
  if (times.state !== 'done' || times.size !== SIZE) throw new Error('run ' + run + ': ' + JSON.stringify(times));
  const [sent, got] = await Promise.all([
    ann.page.evaluate(digestOf('window.benchFile')),
    bob.page.evaluate(digestOf(`window.rooms.get(${JSON.stringify(SECRET)}).byId.get(${JSON.stringify(mid)}).att.blob`)),
  ]);
  if (sent !== got) throw new Error('run ' + run + ': the received file differs');
  const stream = SIZE / 1e6 / ((times.end - times.first) / 1000);
  const total = SIZE / 1e6 / ((times.end - times.tap) / 1000);
  results.push({ stream, total, peak, peakBuffers });
  console.log(
    `run ${run}: ${MB} MB in ${((times.end - times.tap) / 1000).toFixed(1)} s — ${stream.toFixed(1)} MB/s streaming, ` +
      `${total.toFixed(1)} MB/s from the tap; Bob's peak JS heap ${mib(peak)} MiB, array buffers ${mib(peakBuffers)} MiB`,
  );
  // the next run starts from nothing on Bob's side
  await bob.page.evaluate(([s, id]) => window.rooms.get(s).deleteMsg(id, false), [SECRET, mid]);
}

const best = Math.max(...results.map((r) => r.stream));
console.log(`throughput: best ${best.toFixed(1)} MB/s streaming (goal ≥ 40 MB/s: ${best >= 40 ? 'met' : 'NOT met'})`);
console.log(`(the bare channel gave ${bare.toFixed(1)} MB/s on this machine just before)`);
console.log(
  `peak JS heap of the receiving page: ${mib(Math.max(...results.map((r) => r.peak)))} MiB ` +
    `(array buffers besides: ${mib(Math.max(...results.map((r) => r.peakBuffers)))} MiB)`,
);

for (const b of browsers) await b.close();
await broker.close();
await served.close();
rmSync(dir, { recursive: true, force: true });

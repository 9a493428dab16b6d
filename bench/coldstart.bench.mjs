// Cold start of the page for a returning user with 50 chats of 300 stored messages each: the
// time from navigation to a drawn chat list (every row present with its last message's
// preview), in headless Chromium loading the built document. The storage is seeded once; each
// run opens a fresh tab of the same profile, so the page, not the seeding, is measured.
// Run: node page/build.mjs && node bench/coldstart.bench.mjs [--runs N]
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { launchChromium, root } from '../e2e/fixtures.mjs';

const runsAt = process.argv.indexOf('--runs');
const RUNS = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 10;
const CHATS = 50;
const PER_CHAT = 300;
const html = readFileSync(join(root, 'build/page.html'));
console.log(`document: ${html.length} bytes (${(html.length / 1024).toFixed(1)} KiB)`);

const server = createServer((req, res) =>
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' }).end(html),
);
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;

function seed({ chats, perChat }) {
  const me = { id: 'meAAAAA1', name: 'Ann', color: '#5fb84a', photo: null, ph: '' };
  const saved = [];
  const t0 = Date.now() - chats * perChat * 60000;
  for (let c = 0; c < chats; c++) {
    const secret = 'benchChat' + String(c).padStart(3, '0') + 'xxxxxxxxxx';
    saved.push({ secret, name: 'Chat ' + (c + 1), created: t0 });
    const msgs = [];
    for (let i = 0; i < perChat; i++) {
      const mine = i % 3 === 0;
      msgs.push({
        mid: 'm' + c + '_' + i, from: mine ? me.id : 'bobBBBB1', name: mine ? me.name : 'Bob', color: '#3b8fd9',
        ts: t0 + (c * perChat + i) * 60000, text: 'Message ' + i + ' in chat ' + c + ': see you at eight?',
        reply: null, edited: false, reacts: {}, seenBy: [], card: null, fwd: false, votes: null, star: false, att: null,
      });
    }
    localStorage.setItem('vq.h.' + secret, JSON.stringify(msgs));
  }
  localStorage.setItem('vq.me', JSON.stringify(me));
  localStorage.setItem('vq.chats', JSON.stringify(saved));
  localStorage.setItem('vq.nameAsked', '1');
  localStorage.setItem('vq.perm', '1');
}

// Watches from before the first script: the moment every row shows its chat's last message.
function watchList(n) {
  const done = () => {
    const list = document.getElementById('chatList');
    if (!list || list.children.length < n) return false;
    return /Message 299/.test(list.lastElementChild.textContent);
  };
  new MutationObserver((_, obs) => {
    if (window.__listAt === undefined && done()) {
      window.__listAt = performance.now();
      obs.disconnect();
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

const browser = await launchChromium();
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
// nothing reaches a broker: the list is drawn before any connection matters
await context.addInitScript(() => {
  window.VQ_BROKERS = ['ws://127.0.0.1:9/mqtt'];
});
await context.addInitScript(watchList, CHATS);
const first = await context.newPage();
await first.goto(url);
await first.evaluate(seed, { chats: CHATS, perChat: PER_CHAT });
const stored = await first.evaluate(() => Object.keys(localStorage).reduce((n, k) => n + k.length + localStorage.getItem(k).length, 0));
console.log(`storage: ${CHATS} chats × ${PER_CHAT} messages, ${(stored / 1e6).toFixed(2)} M characters`);
await first.close();

const times = [];
const parts = [];
for (let i = 0; i < RUNS + 1; i++) {
  const page = await context.newPage();
  await page.goto(url);
  const at = await page.waitForFunction(() => window.__listAt, null, { timeout: 30000 }).then((h) => h.jsonValue());
  const rows = await page.evaluate(() => document.getElementById('chatList').children.length);
  const marks = await page.evaluate(() => Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime])));
  if (i > 0) parts.push(marks);
  if (rows !== CHATS) throw new Error(`the list shows ${rows} rows`);
  if (i > 0) times.push(at); // the first tab warms the disk cache
  await page.close();
}
times.sort((a, b) => a - b);
const p50 = times[Math.floor(times.length / 2)];
console.log(`cold start to a drawn list: p50 ${p50.toFixed(0)} ms, min ${times[0].toFixed(0)}, max ${times[times.length - 1].toFixed(0)} (${RUNS} runs; goal ≤ 150 ms)`);
// Where the time goes, p50 of each step: unpacking the document, running the script (the
// whole start sequence up to the drawn list), and the rest before the list shows.
const med = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const step = (from, to) => med(parts.map((m) => (m[to] ?? NaN) - (m[from] ?? 0)).filter(Number.isFinite));
console.log(`  p50 by step: to the unpacker ${step('', 'vq-unpack').toFixed(0)} ms, unpacking ${step('vq-unpack', 'vq-unpacked').toFixed(0)} ms, ` +
  `parsing the body ${step('vq-unpacked', 'vq-run').toFixed(0)} ms, running the script ${step('vq-run', 'vq-ran').toFixed(0)} ms`);
await browser.close();
server.close();

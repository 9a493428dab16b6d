// Page-to-page delivery in headless Chromium through three Aedes brokers on loopback.
//   node bench/delivery.bench.mjs [messages=200] [gap-ms=20]
//   VQ_BENCH_PAGE=page.html measures that document instead of a fresh build (e.g. one built
//   without minifying, so the profile names the page's functions).
//
// Brokers: the local run's (scripts/loopback-broker.mjs), which send a packet in one
// WebSocket message as public brokers do.
//
// 1. Latency: Ann and Bob have their chat open; Ann sends one message every gap-ms, and each
//    message is timed from Ann's send call to the moment its row stands in Bob's timeline.
//    Both pages live in one browser on one machine, so performance.timeOrigin + now() is a
//    clock they share.
// 2. Main-thread work: Bob's open chat already holds 300 messages; Ann sends 60 more while a
//    trace of the browser runs. The figure is the thread (CPU) time of every task that ran
//    on Bob's renderer main thread meanwhile (script, style, layout, paint, collection),
//    less what ran in as long a time without messages, divided by the number of messages;
//    thread time, unlike wall time, does not count the moments another program had the
//    processor. Then the same again under a CPU profile,
//    which names the page's functions that took the time (minified names, unless the page
//    given by VQ_BENCH_PAGE was built without minifying).
//
// Goals on an idle machine: p50 ≤ 15 ms, p99 ≤ 50 ms, ≤ 1 ms of main-thread work per message.
import { readFileSync } from 'node:fs';
import { startBroker } from '../scripts/loopback-broker.mjs';
import { launchChromium, servePage } from '../e2e/fixtures.mjs';

const COUNT = Number(process.argv[2]) || 200;
const GAP_MS = Number(process.argv[3]) || 20;
const WARM_UP = 10;
const BIG_CHAT = 300;
const PROFILED = 60;
const WAIT = { timeout: 60000 };
const GOAL = { p50: 15, p99: 50, work: 1 };

// ---------------------------------------------------------------- set-up

const served = await servePage(process.env.VQ_BENCH_PAGE ? { html: readFileSync(process.env.VQ_BENCH_PAGE) } : {});
const base = served.base;

const brokers = await Promise.all([0, 1, 2].map(() => startBroker()));
const browser = await launchChromium();

function setUp({ brokers, items }) {
  window.VQ_BROKERS = brokers;
  if (!localStorage.getItem('vq.me')) for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
}

/** A person in a context of their own with one saved chat, opened from the chat list. */
async function person(name, id, secret, history = null) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const items = {
    'vq.me': JSON.stringify({ id, name, color: '#5fb84a', photo: null, ph: '' }),
    'vq.chats': JSON.stringify([{ secret, name: 'Bench ' + secret.slice(-1), created: 1 }]),
    'vq.nameAsked': '1',
    'vq.permAsked': '1',
    'vq.perm': '1',
  };
  if (history) items['vq.h.' + secret] = JSON.stringify(history);
  await context.addInitScript(setUp, { brokers: brokers.map((b) => b.url), items });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(base);
  await page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', secret, WAIT);
  await page.locator('.chat-row').first().click();
  await page.waitForFunction((s) => window.active === window.rooms.get(s) && !document.querySelector('#chat').hidden, secret, WAIT);
  return { name, id, secret, context, page, errors };
}

/** Two people in one chat, each seeing the other online. */
async function pair(secret, bobHistory) {
  const ann = await person('Ann', 'annAAAA1', secret);
  const bob = await person('Bob', 'bobBBBB1', secret, bobHistory);
  for (const [p, other] of [[ann, bob], [bob, ann]]) {
    await p.page.waitForFunction(([s, o]) => window.rooms.get(s).members.get(o)?.online, [secret, other.id], WAIT);
  }
  return { ann, bob };
}

// The receiver notes when each message's row enters the timeline, and can be asked to wait
// for a set of rows (one call that resolves, rather than polling the page while it works).
function watchRows() {
  const rowAt = (window.__rowAt = new Map());
  let waiting = null;
  const check = () => {
    if (waiting && waiting.mids.every((m) => rowAt.has(m))) {
      waiting.resolve();
      waiting = null;
    }
  };
  window.__rowsIn = (mids) => new Promise((resolve) => {
    waiting = { mids, resolve };
    check();
  });
  new MutationObserver((list) => {
    const t = performance.timeOrigin + performance.now();
    for (const rec of list) {
      for (const n of rec.addedNodes) if (n.dataset?.mid && !rowAt.has(n.dataset.mid)) rowAt.set(n.dataset.mid, t);
    }
    check();
  }).observe(document.querySelector('#timeline'), { childList: true });
}

/** Ann sends n messages on a fixed schedule, gap ms apart; gives mid → send time. */
function sendAll(ann, n, gap, label) {
  return ann.page.evaluate(
    async ([s, n, gap, label]) => {
      const room = window.rooms.get(s);
      const sent = {};
      const begin = performance.now();
      for (let i = 0; i < n; i++) {
        const due = begin + i * gap;
        const wait = due - performance.now();
        if (wait > 0) await new Promise((r) => setTimeout(r, wait));
        const t0 = performance.timeOrigin + performance.now();
        sent[room.sendMsg({ text: label + ' ' + i }).mid] = t0;
      }
      return sent;
    },
    [ann.secret, n, gap, label],
  );
}

/** Waits until every sent message has its row at Bob's; gives the latencies in ms. */
async function latencies(bob, sent) {
  const mids = Object.keys(sent);
  const arrived = bob.page.evaluate((mids) => window.__rowsIn(mids), mids);
  const late = new Promise((resolve, reject) => setTimeout(reject, WAIT.timeout, new Error('rows missing after ' + WAIT.timeout + ' ms'))).catch(async (e) => {
    const n = await bob.page.evaluate((mids) => mids.filter((m) => window.__rowAt.has(m)).length, mids);
    throw new Error(`${e.message}: ${n} of ${mids.length} arrived`);
  });
  await Promise.race([arrived, late]);
  const at = await bob.page.evaluate((mids) => mids.map((m) => window.__rowAt.get(m)), mids);
  return mids.map((m, i) => at[i] - sent[m]);
}

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
const ms = (v) => v.toFixed(1) + ' ms';
const mark = (ok) => (ok ? 'ok' : 'OVER GOAL');

/** Self time by function of a CPU profile, each sample weighted by the interval that follows it. */
function profileTop(profile, n) {
  const self = new Map();
  const { samples, timeDeltas } = profile;
  for (let i = 0; i < samples.length; i++) self.set(samples[i], (self.get(samples[i]) || 0) + (timeDeltas[i + 1] || 0) / 1000);
  const byName = new Map();
  for (const node of profile.nodes) {
    const t = self.get(node.id) || 0;
    const f = node.callFrame;
    if (!t || f.functionName === '(idle)') continue;
    const key = (f.functionName || '(anonymous)') + (f.url ? ' :' + (f.lineNumber + 1) : '');
    byName.set(key, (byName.get(key) || 0) + t);
  }
  return [...byName].sort((a, b) => b[1] - a[1]).slice(0, n);
}

/**
 * The main thread of the page's renderer in a browser trace: the thread time of its tasks,
 * and the self thread time by kind of work (script calls by function name), in ms.
 */
function traceWork(trace, frameId, n) {
  const events = trace.traceEvents || trace;
  let pid = null;
  for (const e of events) {
    if (e.name !== 'TracingStartedInBrowser') continue;
    const f = (e.args.data.frames || []).find((x) => x.frame === frameId);
    if (f) pid = f.processId;
  }
  const main = events.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.pid === pid && e.args.name === 'CrRendererMain');
  if (!main) throw new Error('no renderer main thread in the trace');
  const mine = events.filter((e) => e.pid === pid && e.tid === main.tid && e.ph === 'X' && e.dur !== undefined);
  const cpu = (e) => (e.tdur ?? e.dur) / 1000;
  let tasks = 0;
  for (const e of mine) if (e.name === 'ThreadControllerImpl::RunTask') tasks += cpu(e);
  // self time: each event less the events nested in it
  const kinds = mine.filter((e) => e.cat !== 'toplevel').sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const self = new Map();
  const stack = [];
  for (const e of kinds) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop();
    const key = e.name === 'FunctionCall' ? 'script: ' + (e.args?.data?.functionName || '(anonymous)') : e.name;
    self.set(key, (self.get(key) || 0) + cpu(e));
    if (stack.length) {
      const up = stack.at(-1);
      self.set(up.key, self.get(up.key) - cpu(e));
    }
    stack.push({ ts: e.ts, dur: e.dur, key });
  }
  const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, n);
  return { tasks, top };
}

// ---------------------------------------------------------------- 1. latency

let failed = false;
try {
  const { ann, bob } = await pair('DeliveryBenchSecret0001');
  await bob.page.evaluate(watchRows);
  await latencies(bob, await sendAll(ann, WARM_UP, GAP_MS, 'warm-up'));
  const lat = (await latencies(bob, await sendAll(ann, COUNT, GAP_MS, 'bench'))).sort((a, b) => a - b);
  const p50 = pct(lat, 50);
  const p99 = pct(lat, 99);
  console.log(`delivery, ${COUNT} messages ${GAP_MS} ms apart, 3 brokers, chat open on both sides:`);
  console.log(`  p50 ${ms(p50)} (goal ≤ ${GOAL.p50} ms, ${mark(p50 <= GOAL.p50)})   p99 ${ms(p99)} (goal ≤ ${GOAL.p99} ms, ${mark(p99 <= GOAL.p99)})   max ${ms(lat.at(-1))}`);
  const errors = [...ann.errors, ...bob.errors];
  await ann.context.close();
  await bob.context.close();

  // ---------------------------------------------------------------- 2. main-thread work

  const t0 = Date.now() - 3 * 86400000;
  const history = Array.from({ length: BIG_CHAT }, (_, i) => {
    const mine = i % 3 === 0;
    return {
      mid: 'old' + String(i).padStart(5, '0'), from: mine ? 'bobBBBB1' : 'annAAAA1', name: mine ? 'Bob' : 'Ann', color: '#e17076',
      ts: t0 + i * 600000, text: 'earlier message number ' + i + (i % 7 ? '' : ' with a link https://example.com/' + i),
      reply: null, edited: false, reacts: i % 11 ? {} : { '👍': ['annAAAA1'] }, seenBy: [], card: null, fwd: false, votes: null, star: false, att: null,
    };
  });
  const big = await pair('DeliveryBenchSecret0002', history);
  const held = await big.bob.page.evaluate((s) => window.rooms.get(s).msgs.length, big.bob.secret);
  await big.bob.page.evaluate(watchRows);
  await latencies(big.bob, await sendAll(big.ann, WARM_UP, GAP_MS, 'warm-up'));

  const cdp = await big.bob.context.newCDPSession(big.bob.page);
  const { frameTree } = await cdp.send('Page.getFrameTree');
  const traced = async (during) => {
    await browser.startTracing(big.bob.page, { categories: ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline'] });
    const began = performance.now();
    const out = await during();
    await big.bob.page.waitForTimeout(600); // the history write that follows a burst belongs to it
    const took = performance.now() - began;
    return { out, took, ...traceWork(JSON.parse((await browser.stopTracing()).toString()), frameTree.frame.id, 10) };
  };
  const burst = await traced(() => sendAll(big.ann, PROFILED, GAP_MS, 'traced').then((sent) => latencies(big.bob, sent)));
  // what the page does meanwhile anyway (timers, presence, the header), over as long a time
  const quiet = await traced(() => big.bob.page.waitForTimeout(burst.took - 600));
  const lat2 = burst.out.sort((a, b) => a - b);
  const per = (burst.tasks - quiet.tasks) / PROFILED;
  const top = burst.top;
  console.log(`main-thread work in the receiving page, ${PROFILED} messages into an open chat of ${held}:`);
  console.log(`  ${per.toFixed(2)} ms per message (goal ≤ ${GOAL.work} ms, ${mark(per <= GOAL.work)}): thread time from a trace, ${ms(burst.tasks)} over ${ms(burst.took)} less ${ms(quiet.tasks)} in as long without messages`);
  console.log(`  latency meanwhile p50 ${ms(pct(lat2, 50))}, p99 ${ms(pct(lat2, 99))}`);
  console.log('  most self time by kind of work (ms, all messages):');
  for (const [name, t] of top) console.log(`    ${t.toFixed(1).padStart(7)}  ${name}`);

  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  await latencies(big.bob, await sendAll(big.ann, PROFILED, GAP_MS, 'profiled'));
  await big.bob.page.waitForTimeout(600);
  const { profile } = await cdp.send('Profiler.stop');
  await cdp.send('Profiler.disable');
  console.log(`  CPU profile of ${PROFILED} more, most self time (ms, all messages):`);
  for (const [name, t] of profileTop(profile, 10)) console.log(`    ${t.toFixed(1).padStart(7)}  ${name}`);
  errors.push(...big.ann.errors, ...big.bob.errors);
  if (errors.length) {
    failed = true;
    console.error('page errors:', errors);
  }
} finally {
  await browser.close();
  for (const b of brokers) await b.close();
  await served.close();
  }
if (failed) process.exitCode = 1;

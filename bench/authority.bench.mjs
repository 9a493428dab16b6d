// What signed admin objects cost.
//   node bench/authority.bench.mjs [verifies=2000] [removals=5]
//   VQ_BENCH_PAGE=page.html measures that document's removals instead of a fresh build (e.g.
//   one built from an older commit, for the figure before).
//
// 1. Verifying one admin object: a settings record as an admin sends it, checked against the
//    pinned key, in node's WebCrypto (the same code the page runs), p50 and p99 over many.
// 2. Removal: four members in headless Chromium on three loopback Aedes brokers; the admin
//    removes one, timed from the call to the moment every remaining member's chat is online on
//    the new secret and the removed one's chat says so.
//
// Goals on an idle machine: verifying ≤ 2 ms per object; removal reaches everyone ≤ 2 s.
import { readFileSync } from 'node:fs';
import { makePair } from '../page/src/groups/ek-crypto.js';
import { signingKey, signObject, verifyObject } from '../page/src/groups/sign-crypto.js';
import { startBroker } from '../scripts/loopback-broker.mjs';
import { launchChromium, servePage } from '../e2e/fixtures.mjs';

const VERIFIES = Number(process.argv[2]) || 2000;
const REMOVALS = Number(process.argv[3]) || 5;
const pct = (list, p) => list.slice().sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor((list.length * p) / 100))];

// ---------------------------------------------------------------- 1. verifying

const pair = await makePair();
const key = await signingKey(pair.stored.priv);
const record = { v: 7, title: 'Crew', photo: null, admins: ['Ann00001', 'Eve00005'], removed: ['Dan00004'], lockInfo: true, lockSend: false, claim: false, by: 'Ann00001' };
const signedRecord = { ...record, sig: await signObject(key, record) };
const times = [];
for (let i = 0; i < VERIFIES; i++) {
  const t = performance.now();
  if (!(await verifyObject(pair.pub, signedRecord))) throw new Error('the signature did not check out');
  times.push(performance.now() - t);
}
console.log(`verify one admin object: p50 ${pct(times, 50).toFixed(3)} ms, p99 ${pct(times, 99).toFixed(3)} ms (${VERIFIES} objects)`);

// ---------------------------------------------------------------- 2. removal

const served = await servePage(process.env.VQ_BENCH_PAGE ? { html: readFileSync(process.env.VQ_BENCH_PAGE) } : {});
const brokers = await Promise.all([0, 1, 2].map(() => startBroker()));
const browser = await launchChromium();
const IDS = ['Ann00001', 'Bob00002', 'Cyd00003', 'Dan00004'];

function setUp({ brokers, items }) {
  window.VQ_BROKERS = brokers;
  if (!localStorage.getItem('vq.me')) for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
}

async function member(id, secret) {
  const context = await browser.newContext();
  const meta = { v: 1, title: 'Crew', photo: null, admins: [IDS[0]], removed: [], lockInfo: true, lockSend: false, claim: false, by: IDS[0] };
  const items = {
    'vq.me': JSON.stringify({ id, name: id.slice(0, 3), color: '#5fb84a', photo: null, ph: '' }),
    'vq.chats': JSON.stringify([{ secret, name: 'Crew', created: 1, meta }]),
    'vq.nameAsked': '1', 'vq.permAsked': '1', 'vq.perm': '1',
  };
  await context.addInitScript(setUp, { brokers: brokers.map((b) => b.url), items });
  const page = await context.newPage();
  await page.goto(served.base);
  return { id, context, page };
}

const took = [];
for (let run = 0; run < REMOVALS; run++) {
  const secret = 'AuthorityBenchSecret_' + String(run).padStart(3, '0');
  const people = await Promise.all(IDS.map((id) => member(id, secret)));
  for (const p of people) {
    await p.page.waitForFunction(([s, ids]) => {
      const room = window.rooms.get(s);
      return room?.status === 'online' && ids.every((i) => room.members.get(i)?.online && room.chat.pins?.[i]);
    }, [secret, IDS.filter((i) => i !== p.id)], { timeout: 30000 });
  }
  const [ann, bob, cyd, dan] = people;
  const started = Date.now();
  const next = await ann.page.evaluate(async ([s, id]) => (await window.vqGroups.removeMember(window.rooms.get(s), id))?.chat.secret, [secret, dan.id]);
  await Promise.all([
    ...[bob, cyd].map((p) => p.page.waitForFunction((x) => window.rooms.get(x)?.status === 'online', next, { timeout: 30000 })),
    dan.page.waitForFunction((s) => !!window.chats.find((c) => c.secret === s)?.removedMe, secret, { timeout: 30000 }),
  ]);
  took.push(Date.now() - started);
  for (const p of people) await p.context.close();
}
console.log(`removal reaches every member: p50 ${pct(took, 50)} ms, max ${Math.max(...took)} ms (${REMOVALS} removals, 4 members)`);

await browser.close();
await Promise.all(brokers.map((b) => b.close()));
await served.close();

// Catch-up: a member that comes online asks the others for what it missed; one member that
// holds messages answers with the newest 60, and the others, seeing its "sync!", stay quiet.
// A full answer says how many it holds and its oldest time, and the asker asks again for
// what lies before that, until an answer comes back short. The chat's timer goes along with
// every answer; a member holding the timer but no message answers with the timer alone, after
// the members with messages had their turn, so that a newcomer to a chat whose messages have
// all expired still learns it.
import { INLINE_MAX } from '../core/constants.js';
import { b64u, rnd } from '../core/bytes.js';
import { sleep, steadyNow } from './room-env.js';
import { delsIn } from './room-dels.js';
import { offsetOf } from './room-clocks.js';
import { str } from './room-incoming-msg.js';
import { ttlOf } from './room-outbox.js';

const ASK_EVERY_MS = 20000;
const ASK_DELAY_MS = 800;
const OVERLAP_MS = 120000;
const MAX_BACK_MS = 7 * 86400000;
const REPLAY_MAX = 60;
const EXPIRY_MARGIN_MS = 60000;
const WAIT_MIN_MS = 300;
const WAIT_SPAN_MS = 2200;
// an answer with only the timer waits until every answer with messages would have gone out
const TIMER_ONLY_MIN_MS = WAIT_MIN_MS + WAIT_SPAN_MS + 1000;
const BETWEEN_MS = 60;
const MORE_AFTER_MS = 1500;
const ASKS_KEPT = 20;

export function askSync(room) {
  if (room.chat.legacyOf) return;
  const env = room.env;
  const now = env.now();
  // the first broker to subscribe asks for all of them (timed on the steady clock: a clock
  // set back must not stop the asks)
  const steady = steadyNow(env);
  if (steady - room.syncAsked < ASK_EVERY_MS) return;
  room.syncAsked = steady;
  // members whose clocks run behind stamp their messages early: the ask reaches back that much further
  const since = sinceFor(room.msgs, now) - behindMost(room);
  const byAuthor = sinceByAuthor(room.msgs, now);
  env.setTimeout(() => ask(room, since, null, byAuthor), ASK_DELAY_MS);
}

const AUTHORS_MAX = 50;

/**
 * Where catch-up starts for each author we hold messages from, in that author's own stamps:
 * two minutes before their newest message here. An answerer compares its messages with these,
 * so an author whose clock runs minutes behind is not taken for one with nothing new.
 */
export function sinceByAuthor(msgs, now) {
  const out = {};
  let n = 0;
  const floor = now - MAX_BACK_MS;
  for (let i = msgs.length - 1; i >= 0 && n < AUTHORS_MAX; i--) {
    const m = msgs[i];
    if (m.mine || !m.from || typeof m.from !== 'string' || Object.prototype.hasOwnProperty.call(out, m.from)) continue;
    if (m.card && m.card.type === 'call') continue;
    Object.defineProperty(out, m.from, { value: Math.max(m.ts - OVERLAP_MS, floor - SKEW_MAX_MS), enumerable: true, writable: true, configurable: true });
    n++;
  }
  return out;
}

const SKEW_MAX_MS = 2 * 3600000;

/** How far the clock of the member furthest behind ours runs behind (0 when none is known to). */
function behindMost(room) {
  let most = 0;
  if (room.clocks) for (const id of room.clocks.keys()) most = Math.max(most, offsetOf(room, id) || 0);
  return Math.min(most, SKEW_MAX_MS);
}

/**
 * Where catch-up starts: two minutes before the newest message that came from someone else
 * and is not stamped in the future. Our own messages (written offline, perhaps) and members
 * whose clocks run ahead would otherwise hide a gap.
 */
export function sinceFor(msgs, now) {
  let newest = 0;
  for (let i = msgs.length - 1; i >= 0; i--) {
    const m = msgs[i];
    if (!m.mine && m.ts <= now && m.ts > newest) {
      newest = m.ts;
      break; // held in time order: the first that qualifies from the end is the newest
    }
  }
  return Math.max((newest || now) - OVERLAP_MS, now - MAX_BACK_MS);
}

function ask(room, since, until, byAuthor) {
  const me = room.env.me();
  if (room.dead || !me) return;
  const rid = b64u(rnd(6));
  const o = { t: 'sync?', id: me.id, since, rid };
  if (until != null) o.until = until;
  if (byAuthor && Object.keys(byAuthor).length) o.sa = byAuthor;
  if (!room.send(o)) return;
  room.syncAsks.set(rid, { since, until });
  while (room.syncAsks.size > ASKS_KEPT) room.syncAsks.delete(room.syncAsks.keys().next().value);
}

/** A "sync!" for one of our own requests: when the answer was full, ask for what lies before it. */
export function onSyncAnswer(room, o, rid) {
  const asked = room.syncAsks.get(rid);
  if (!asked) return;
  room.syncAsks.delete(rid);
  const n = o.n;
  const old = o.old;
  if (!(typeof n === 'number' && n >= REPLAY_MAX) || typeof old !== 'number' || !Number.isFinite(old)) return;
  if (!(old > asked.since) || (asked.until != null && !(old < asked.until))) return; // no progress: stop
  room.env.setTimeout(() => ask(room, asked.since, old), n * BETWEEN_MS + MORE_AFTER_MS);
}

const isCallEntry = (m) => !!(m.card && m.card.type === 'call');

// The chat's timer setting as it goes out, or null when it was never set here.
function timerOf(room) {
  const me = room.env.me();
  const at = room.chat.ttlAt;
  return me && typeof at === 'number' && at > 0 ? { t: 'ttl', from: me.id, ttl: room.chat.ttl || 0, at } : null;
}

export async function replayFor(room, o) {
  const since = o.since;
  const rid = str(o.rid, 20);
  if (typeof since !== 'number' || !Number.isFinite(since) || !rid) return;
  // a follow-up asks for what lies before the oldest of the last answer (ties included)
  const until = typeof o.until === 'number' && Number.isFinite(o.until) ? o.until : Infinity;
  const env = room.env;
  const now = env.now();
  // the asker's own mark for an author where it gave one (in that author's stamps); for
  // others, authors whose clocks run behind ours stamped their messages early: the span
  // reaches back that much
  const from = since - behindMost(room);
  const sa = o.sa && typeof o.sa === 'object' && !Array.isArray(o.sa) && until === Infinity ? o.sa : null;
  const startFor = (author) => {
    const v = sa && Object.prototype.hasOwnProperty.call(sa, author) ? sa[author] : undefined;
    return typeof v === 'number' && Number.isFinite(v) ? v : from;
  };
  const picked = room.msgs
    .filter((m) => m.mid && m.ts > startFor(m.from) && m.ts <= until && !isCallEntry(m) && !(m.exp && m.exp <= now + EXPIRY_MARGIN_MS))
    .slice(-REPLAY_MAX);
  // deletes for everyone in the same span go along, so the asker drops what it missed the delete of
  // tombstones from the earliest of those marks: one more than needed is dropped unseen
  const lowest = sa ? Math.min(from, ...Object.values(sa).filter((v) => typeof v === 'number' && Number.isFinite(v))) : from;
  const dels = delsIn(room, lowest, until);
  const holds = picked.length > 0 || dels.length > 0;
  if (!holds && !timerOf(room)) return;

  const waitMin = holds ? WAIT_MIN_MS : TIMER_ONLY_MIN_MS;
  await sleep(env, waitMin + Math.floor(env.random() * WAIT_SPAN_MS));
  if (room.dead || room.syncDone.has(rid)) return;
  room.syncDone.add(rid);
  const mark = picked.length ? { t: 'sync!', rid, n: picked.length, old: picked[0].ts } : { t: 'sync!', rid, n: 0 };
  if (!room.send(mark)) return;
  // a member who was away when the timer last changed, or who joined since, learns it here
  const timer = timerOf(room);
  if (timer) room.send(timer);

  for (let i = 0; i < picked.length; i++) {
    if (room.dead) return;
    if (i) await sleep(env, BETWEEN_MS);
    const item = await replayItem(picked[i]);
    if (item) room.send(item.wire, item.bytes);
  }
  for (const del of dels) {
    if (room.dead) return;
    room.send({ ...del, rp: 1 });
  }
}

// The catch-up copy of one message; null when its file cannot go along.
async function replayItem(m) {
  const wire = { t: 'msg', mid: m.mid, from: m.from, name: m.name, color: m.color, ts: m.ts, text: m.text || '', rp: 1 };
  // the message as it stands now: its edit, and the reactions and votes seen so far
  if (m.edited) wire.edited = true;
  if (m.eat) wire.eat = m.eat;
  if (m.reacts && Object.keys(m.reacts).length) wire.reacts = m.reacts;
  if (m.votes && Object.keys(m.votes).length) wire.votes = m.votes;
  if (m.reply) wire.reply = m.reply;
  if (m.card) wire.card = m.card;
  if (m.fwd) wire.fwd = true;
  // a disappearing message keeps its expiry in the copy
  const ttl = ttlOf(m);
  if (ttl) wire.ttl = ttl;
  const a = m.att;
  if (!a) return { wire, bytes: null };
  if (a.p2p) {
    wire.att = { kind: a.kind, name: a.name, mime: a.mime, dur: a.dur || 0, size: a.size, p2p: a.p2p };
    return { wire, bytes: null };
  }
  if (!a.blob || a.blob.size > INLINE_MAX) return null;
  wire.att = { kind: a.kind, name: a.name, mime: a.mime, dur: a.dur || 0 };
  return { wire, bytes: new Uint8Array(await a.blob.arrayBuffer()) };
}

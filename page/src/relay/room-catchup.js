// Catch-up: a member that comes online asks the others for what it missed; one member that
// holds messages answers, and the others, seeing its "sync!", stay quiet.
import { INLINE_MAX } from '../core/constants.js';
import { b64u, rnd } from '../core/bytes.js';
import { sleep } from './room-env.js';
import { str } from './room-incoming-msg.js';

const ASK_EVERY_MS = 20000;
const ASK_DELAY_MS = 800;
const OVERLAP_MS = 120000;
const MAX_BACK_MS = 7 * 86400000;
const REPLAY_MAX = 60;
const EXPIRY_MARGIN_MS = 60000;
const WAIT_MIN_MS = 300;
const WAIT_SPAN_MS = 2200;
const BETWEEN_MS = 60;

export function askSync(room) {
  if (room.chat.legacyOf) return;
  const env = room.env;
  const now = env.now();
  // the first broker to subscribe asks for all of them
  if (now - room.syncAsked < ASK_EVERY_MS) return;
  room.syncAsked = now;
  let newest = 0;
  for (const m of room.msgs) if (m.ts > newest) newest = m.ts;
  const since = Math.max((newest || now) - OVERLAP_MS, now - MAX_BACK_MS);
  env.setTimeout(() => {
    const me = env.me();
    if (!room.dead && me) room.send({ t: 'sync?', id: me.id, since, rid: b64u(rnd(6)) });
  }, ASK_DELAY_MS);
}

const isCallEntry = (m) => !!(m.card && m.card.type === 'call');

export async function replayFor(room, o) {
  const since = o.since;
  const rid = str(o.rid, 20);
  if (typeof since !== 'number' || !Number.isFinite(since) || !rid) return;
  const env = room.env;
  const now = env.now();
  const picked = room.msgs
    .filter((m) => m.mid && m.ts > since && !isCallEntry(m) && !(m.exp && m.exp <= now + EXPIRY_MARGIN_MS))
    .slice(-REPLAY_MAX);
  if (!picked.length) return;

  await sleep(env, WAIT_MIN_MS + Math.floor(env.random() * WAIT_SPAN_MS));
  if (room.dead || room.syncDone.has(rid)) return;
  room.syncDone.add(rid);
  if (!room.send({ t: 'sync!', rid })) return;

  for (let i = 0; i < picked.length; i++) {
    if (room.dead) return;
    if (i) await sleep(env, BETWEEN_MS);
    const item = await replayItem(picked[i]);
    if (item) room.send(item.wire, item.bytes);
  }
}

// The catch-up copy of one message; null when its file cannot go along.
async function replayItem(m) {
  const wire = { t: 'msg', mid: m.mid, from: m.from, name: m.name, color: m.color, ts: m.ts, text: m.text || '', rp: 1 };
  if (m.reply) wire.reply = m.reply;
  if (m.card) wire.card = m.card;
  if (m.fwd) wire.fwd = true;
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

// A received "msg": every received value held to its limits, then added to the room.
// Copies, removed senders, locked chats and already expired messages are dropped.
import { AUTO_GET, INLINE_MAX, MAX_FILE } from '../core/constants.js';
import { safeColor } from '../core/format.js';
import { STALE_MS } from './kinds.js';
import { deps, use } from './room-deps.js';
import { addMsg, newRecord, TEXT_MAX } from './room-messages.js';
import { isGone } from './room-gone.js';
import { tell } from './ui-callbacks.js';

const KINDS = ['img', 'voice', 'video', 'file'];
const TTL_MAX_S = 90 * 86400;
const FETCH_DELAY_MS = 400;

/** Received text cut to n code units; anything that is not text is empty. */
export const str = (v, n) => (typeof v === 'string' ? v.slice(0, n) : '');

/** A number held within lo … hi; anything that is not a finite number is lo. */
export const within = (v, lo, hi) => (typeof v === 'number' && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : lo);

function cleanReply(r) {
  if (!r || typeof r !== 'object') return null;
  return { mid: str(r.mid, 40), name: str(r.name, 40), text: str(r.text, 120) };
}

// { att, file } or null: inline bytes make a file that is here, an offer id a fetchable one.
function cleanAtt(a, bytes) {
  if (!a || typeof a !== 'object') return null;
  const name = str(use('safeName', str(a.name, 120)) || 'file', 120);
  const mime = str(use('mimeFor', str(a.mime, 100), name) || 'application/octet-stream', 100);
  let kind = KINDS.includes(a.kind) ? a.kind : 'file';
  if (
    (kind === 'img' && !deps.IMG_RE.test(mime)) ||
    (kind === 'voice' && !mime.startsWith('audio/')) ||
    (kind === 'video' && !mime.startsWith('video/'))
  ) kind = 'file';
  const dur = within(a.dur, 0, 3600);
  const p2p = str(a.p2p, 20);
  if (bytes && bytes.length <= INLINE_MAX + 1024) {
    // Only media keep their type on the bytes, so a received file never opens as a page.
    const type = kind === 'file' ? 'application/octet-stream' : mime;
    return { att: { kind, name, mime, size: bytes.length, dur, state: 'done', gone: false }, file: new Blob([bytes], { type }) };
  }
  if (!bytes && p2p) {
    return { att: { kind, name, mime, size: within(a.size, 0, MAX_FILE), dur, p2p, state: 'ready', gone: true }, file: null };
  }
  return null;
}

export function onMsg(room, o, bytes) {
  const env = room.env;
  const now = env.now();
  const mid = str(o.mid, 40);
  if (!mid || room.byId.has(mid) || isGone(room, mid)) return;
  const from = str(o.from, 40);
  const me = env.me();
  const mine = !!me && from === me.id;
  const meta = room.chat.meta;
  if (meta && Array.isArray(meta.removed) && meta.removed.includes(from)) return;
  if (meta && meta.lockSend && !mine && !use('isAdminId', room, from)) return;

  const late = typeof o.sts === 'number' && now - o.sts > STALE_MS;
  const member = room.members.get(from);
  if (member && !o.rp && !late) {
    member.online = true;
    member.seen = now;
  }

  const ts = typeof o.ts === 'number' && Number.isFinite(o.ts) ? o.ts : now;
  const m = newRecord({
    mid, from, name: str(o.name, 40) || 'Guest', color: safeColor(o.color), ts, text: str(o.text, TEXT_MAX),
    reply: cleanReply(o.reply), fwd: o.fwd === true, mine, mySeen: mine,
  });
  const got = cleanAtt(o.att, bytes);
  if (got) {
    m.att = got.att;
    if (got.file) use('setAttBlob', m.att, got.file);
  }
  m.card = (o.card && use('cleanCard', o.card)) || null;
  // when it came over a link, not as a catch-up copy: an SOS then alarms whatever its stamp
  if (!o.rp) m.liveAt = now;

  const ttl = Math.floor(within(o.ttl, 0, TTL_MAX_S));
  if (ttl) {
    m.exp = ts + ttl * 1000;
    if (m.exp <= now) return;
  }
  if (m.card && m.card.type === 'sticker' && !(m.att && m.att.kind === 'img')) m.card = null;

  room.typing.delete(from);
  addMsg(room, m);
  if (got && got.file) use('keepFile', room, m, got.file);
  if (m.att && m.att.state === 'ready' && !mine && m.att.size <= AUTO_GET) {
    env.setTimeout(() => {
      if (!room.dead && room.byId.get(mid) === m) use('fxGet', room, m);
    }, FETCH_DELAY_MS);
  }
  if (!mine) tell('incoming', room, m);
}

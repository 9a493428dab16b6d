// The user's own message operations, and the only two ways a message enters or leaves a room.
import { b64u, rnd } from '../core/bytes.js';
import { clip } from '../core/format.js';
import { deps, use } from './room-deps.js';
import { markGone } from './room-gone.js';
import { noteDel } from './room-dels.js';
import { queueMsg, queueObj, unsent } from './room-outbox.js';
import { tell } from './ui-callbacks.js';

const TYPING_EVERY_MS = 2500;
const SEEN_BATCH_MS = 300;
export const TEXT_MAX = 4000;

/** A message record with every field the screens and the history expect. */
export function newRecord(fields) {
  return {
    mid: '', from: '', name: 'Guest', color: '#4a9bd8', ts: 0, text: '', reply: null, att: null, card: null,
    fwd: false, reacts: {}, seenBy: [], votes: {}, edited: false, star: false, pending: false,
    mine: false, mySeen: false,
    ...fields,
  };
}

/**
 * Places a message by its time among those held (ties after the ones already here), so a
 * catch-up of older messages lands where it belongs; the preview follows the newest.
 */
export function addMsg(room, m) {
  const msgs = room.msgs;
  const at = placeOf(msgs, m.ts);
  if (at === msgs.length) msgs.push(m);
  else msgs.splice(at, 0, m);
  room.byId.set(m.mid, m);
  if (at === msgs.length - 1) {
    room.lastTs = m.ts;
    room.preview = use('listPreview', m) || '';
  }
  room.save();
  tell('msgAdded', room, m);
}

/** The index after the last message whose time is not later than ts (binary search). */
export function placeOf(msgs, ts) {
  const n = msgs.length;
  if (!n || !(msgs[n - 1].ts > ts)) return n;
  let lo = 0;
  let hi = n - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (msgs[mid].ts > ts) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

export function removeMsg(room, mid) {
  const m = room.byId.get(mid);
  if (!m) return;
  if (m.att) {
    if (m.att.p2p) deps.offers.delete(m.att.p2p);
    use('fxCancel', room, m, 'Deleted');
    if (m.att.url) {
      try {
        URL.revokeObjectURL(m.att.url);
      } catch {
        // an address that is already gone needs no release
      }
      m.att.url = null;
    }
    room.env.idb.del(room.chat.secret + '|' + mid);
  }
  room.byId.delete(mid);
  markGone(room, mid);
  const i = room.msgs.indexOf(m);
  if (i >= 0) room.msgs.splice(i, 1);
  room.outbox = room.outbox.filter((e) => e.mid !== mid);
  const last = room.msgs[room.msgs.length - 1];
  room.preview = last ? use('listPreview', last) || '' : '';
  room.lastTs = last ? last.ts : 0;
  room.save();
  tell('msgRemoved', room, mid);
}

/** Writes a new message; it waits in the outbox while no broker is ready. Gives the record. */
export function sendMsg(room, { text = '', att = null, bytes = null, blob = null, reply = null, card = null, fwd = false } = {}) {
  const extra = deps.SEND_EXTRA;
  deps.SEND_EXTRA = null;
  if (extra) {
    if (!card && extra.card) card = extra.card;
    if (extra.fwd) fwd = true;
  }
  const me = room.env.me();
  const ts = room.env.now();
  const m = newRecord({
    mid: b64u(rnd(9)), from: me.id, name: me.name, color: me.color, ts, text: clip(text, TEXT_MAX), reply: reply || null,
    card: card || null, fwd: !!fwd, mine: true, mySeen: true,
  });
  let file = null;
  if (att) {
    m.att = { kind: att.kind, name: att.name, mime: att.mime, size: att.size, dur: att.dur || 0, state: 'done', gone: false };
    if (att.p2p) m.att.p2p = att.p2p;
    file = blob || (bytes ? new Blob([bytes], { type: att.mime }) : null);
    if (file) use('setAttBlob', m.att, file);
    if (att.p2p && file) deps.offers.set(att.p2p, { blob: file, room, m });
  }
  const ttl = room.chat.ttl;
  if (Number.isFinite(ttl) && ttl > 0) m.exp = ts + ttl * 1000;
  // Pending until a broker acknowledges it; the outbox makes its wire form when it goes out.
  m.pending = true;
  addMsg(room, m);
  if (file) use('keepFile', room, m, file);
  queueMsg(room, m.mid);
  return m;
}

export function editMsg(room, mid, text) {
  const m = room.byId.get(mid);
  if (!m || !m.mine) return;
  m.text = clip(text, TEXT_MAX);
  m.edited = true;
  // when it was edited, by the author's clock: of two edits the later one stands everywhere
  m.eat = Math.max(room.env.now(), (m.eat || 0) + 1);
  tell('msgChanged', room, m);
  room.save();
  use('previewRefresh', room);
  // A message that has not gone out yet leaves with its new text; no edit is needed.
  if (!unsent(room, mid)) queueObj(room, { t: 'edit', mid, text: m.text, from: m.from, eat: m.eat });
}

export function deleteMsg(room, mid, everyone) {
  const m = room.byId.get(mid);
  if (!m) return;
  const tellAll = everyone && (m.mine || use('amAdmin', room)) && !unsent(room, mid);
  removeMsg(room, mid);
  if (!tellAll) return;
  const del = { t: 'del', mid, from: room.env.me().id };
  // deleting someone else's message is an admin's act: it goes out signed; either way its
  // tombstone is kept for members catching up later
  if (m.mine) {
    noteDel(room, m, del);
    queueObj(room, del);
  } else {
    Promise.resolve(use('queueSigned', room, del)).then((s) => s && noteDel(room, m, s));
  }
}

export function react(room, mid, emoji) {
  const m = room.byId.get(mid);
  const e = clip(emoji, 8);
  if (!m || !e) return;
  const me = room.env.me().id;
  const list = ownList(m.reacts, e);
  const on = !list.includes(me);
  setListOrDrop(m.reacts, e, on ? [...list, me] : list.filter((id) => id !== me));
  tell('msgChanged', room, m);
  room.save();
  queueObj(room, { t: 'react', mid, emoji: e, from: me, on });
}

export function sendTyping(room, on) {
  const now = room.env.now();
  if (on) {
    if (now - room.lastTypingSent < TYPING_EVERY_MS) return;
    room.lastTypingSent = now;
  } else {
    room.lastTypingSent = -Infinity;
  }
  const me = room.env.me();
  room.send({ t: 'typing', from: me.id, name: me.name, on: !!on });
}

/**
 * Marks what arrived in the open chat as seen a moment later, so a burst of messages costs
 * one "seen" object instead of one per message.
 */
export function markSeenSoon(room) {
  if (room.seenT != null) return;
  room.seenT = room.env.setTimeout(() => {
    room.seenT = null;
    if (!room.dead) markSeen(room);
  }, SEEN_BATCH_MS);
}

export function markSeen(room) {
  const mids = [];
  for (const m of room.msgs) {
    if (m.mine || m.mySeen) continue;
    m.mySeen = true;
    mids.push(m.mid);
  }
  if (mids.length) room.send({ t: 'seen', from: room.env.me().id, mids });
}

// Maps keyed by received texts ("__proto__" included) are read and written as own properties only.
export function ownList(map, key) {
  return map && Object.prototype.hasOwnProperty.call(map, key) && Array.isArray(map[key]) ? map[key] : [];
}

export function setOwn(map, key, value) {
  Object.defineProperty(map, key, { value, enumerable: true, writable: true, configurable: true });
}

export function setListOrDrop(map, key, list) {
  if (list.length) setOwn(map, key, list);
  else delete map[key];
}

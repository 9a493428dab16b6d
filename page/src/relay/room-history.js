// A chat's history in local storage ("vq.h." + secret): the last 300 messages without their
// files; kept files come back from the file store after a reload. Beside it ("vq.hx." +
// secret): the ids of removed messages and the changes still waiting to go out; messages
// still waiting carry `pending` in their stored form.
import { deps, use } from './room-deps.js';
import { newRecord } from './room-messages.js';
import { goneFrom, goneList } from './room-gone.js';
import { delsFrom, delsList } from './room-dels.js';
import { waitingObjects } from './room-outbox.js';
import { tell } from './ui-callbacks.js';

export const HISTORY_MAX = 300;
const SAVE_DELAY_MS = 400;

export const historyKey = (secret) => 'vq.h.' + secret;
export const sideKey = (secret) => 'vq.hx.' + secret;

/** The stored form of one message, fields in their stored order. */
export function storedForm(m) {
  const a = m.att;
  const votes = m.votes && Object.keys(m.votes).length ? m.votes : null;
  const s = {
    mid: m.mid, from: m.from, name: m.name, color: m.color, ts: m.ts, text: m.text, reply: m.reply || null,
    edited: !!m.edited, reacts: m.reacts || {}, seenBy: m.seenBy || [], card: m.card || null, fwd: !!m.fwd,
    votes, star: !!m.star,
  };
  if (m.exp) s.exp = m.exp;
  if (m.eat) s.eat = m.eat;
  if (m.pending) s.pending = true;
  s.att = a ? { kind: a.kind, name: a.name, mime: a.mime, size: a.size, dur: a.dur || 0, p2p: a.p2p || null } : null;
  return s;
}

export function writeHistory(room) {
  if (room.chat.legacyOf || room.destroyed) return;
  const { store } = room.env;
  const secret = room.chat.secret;
  const msgs = room.msgs;
  // a message still waiting to go out is kept even when it is older than the last 300
  const kept = msgs.slice(-HISTORY_MAX);
  const older = msgs.length > HISTORY_MAX ? msgs.slice(0, -HISTORY_MAX).filter((m) => m.pending) : [];
  store.set(historyKey(secret), [...older, ...kept].map(storedForm));
  const out = waitingObjects(room);
  if (room.gone.size || room.dels.size || out.length) store.set(sideKey(secret), { gone: goneList(room.gone), dels: delsList(room.dels), out });
  else store.del(sideKey(secret));
}

/** Writes 400 ms after the last call, so a burst of changes costs one write. */
export function save(room) {
  if (room.destroyed || room.chat.legacyOf) return;
  room.env.clearTimeout(room.saveT);
  room.saveT = room.env.setTimeout(() => {
    room.saveT = null;
    writeHistory(room);
  }, SAVE_DELAY_MS);
}

/** Writes now what waits for the timer; the page calls it when it is hidden or goes away. */
export function saveSoonNow(room) {
  if (room.saveT != null) saveNow(room);
}

export function saveNow(room) {
  room.env.clearTimeout(room.saveT);
  room.saveT = null;
  writeHistory(room);
}

export function loadHistory(room) {
  const stored = room.env.store.get(historyKey(room.chat.secret), []);
  const list = Array.isArray(stored) ? stored : [];
  const me = room.env.me();
  for (const s of list) {
    if (!s || typeof s !== 'object' || typeof s.mid !== 'string' || !s.mid || room.byId.has(s.mid)) continue;
    const m = newRecord({ ...s });
    m.mine = !!me && s.from === me.id;
    m.mySeen = true;
    m.pending = m.mine && s.pending === true;
    if (!m.reacts || typeof m.reacts !== 'object') m.reacts = {};
    if (!Array.isArray(m.seenBy)) m.seenBy = [];
    if (!m.votes || typeof m.votes !== 'object') m.votes = {};
    if (m.att && typeof m.att === 'object') {
      const { p2p, ...rest } = m.att;
      m.att = { ...rest, state: 'gone', gone: true, blob: null, url: null };
      if (p2p) m.att.p2p = p2p;
    } else {
      m.att = null;
    }
    room.msgs.push(m);
    room.byId.set(m.mid, m);
  }
  // stored in arrival order by older versions: put in time order (a stable sort keeps ties)
  room.msgs.sort((a, b) => a.ts - b.ts);
  const last = room.msgs[room.msgs.length - 1];
  if (last) {
    room.lastTs = last.ts;
    room.preview = use('listPreview', last) || '';
  }
  const side = room.env.store.get(sideKey(room.chat.secret), null) || {};
  room.gone = goneFrom(side.gone, room.env.now());
  room.dels = delsFrom(side.dels, room.env.now());
  // the outbox again: waiting messages first, then the changes that refer to them
  for (const m of room.msgs) if (m.pending) room.outbox.push({ mid: m.mid, sealed: null, done: false });
  for (const wire of Array.isArray(side.out) ? side.out : []) {
    if (wire && typeof wire === 'object' && typeof wire.t === 'string') room.outbox.push({ wire, sealed: null, done: false });
  }
  return restoreFiles(room);
}

/** Gives restored attachments their kept files, oldest first; stops when the room dies. */
export async function restoreFiles(room) {
  for (const m of room.msgs.slice()) {
    if (room.dead) return;
    if (!m.att) continue;
    const kept = await room.env.idb.get(room.chat.secret + '|' + m.mid);
    if (room.dead) return;
    if (room.byId.get(m.mid) !== m) continue;
    if (kept && kept.blob) {
      use('setAttBlob', m.att, kept.blob);
      m.att.state = 'done';
      if (m.mine && m.att.p2p) deps.offers.set(m.att.p2p, { blob: kept.blob, room, m });
      tell('attChanged', room, m);
    } else if (!m.mine && m.att.p2p) {
      m.att.state = 'ready';
      tell('attChanged', room, m);
    }
  }
}

/** Leaving the chat: its history and every kept file go. */
export function forgetHistory(room) {
  room.env.store.del(historyKey(room.chat.secret));
  room.env.store.del(sideKey(room.chat.secret));
  room.env.idb.delPrefix(room.chat.secret + '|');
}

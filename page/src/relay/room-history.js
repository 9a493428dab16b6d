// A chat's history in local storage ("vq.h." + secret): the last 300 messages without their
// files; kept files come back from the file store after a reload.
import { deps, use } from './room-deps.js';
import { newRecord } from './room-messages.js';
import { tell } from './ui-callbacks.js';

export const HISTORY_MAX = 300;
const SAVE_DELAY_MS = 400;

export const historyKey = (secret) => 'vq.h.' + secret;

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
  s.att = a ? { kind: a.kind, name: a.name, mime: a.mime, size: a.size, dur: a.dur || 0, p2p: a.p2p || null } : null;
  return s;
}

export function writeHistory(room) {
  if (room.chat.legacyOf || room.destroyed) return;
  room.env.store.set(historyKey(room.chat.secret), room.msgs.slice(-HISTORY_MAX).map(storedForm));
}

/** Writes 400 ms after the last call, so a burst of changes costs one write. */
export function save(room) {
  if (room.dead) return;
  room.env.clearTimeout(room.saveT);
  room.saveT = room.env.setTimeout(() => {
    room.saveT = null;
    writeHistory(room);
  }, SAVE_DELAY_MS);
}

export function saveNow(room) {
  room.env.clearTimeout(room.saveT);
  room.saveT = null;
  writeHistory(room);
}

export function loadHistory(room) {
  const list = room.env.store.get(historyKey(room.chat.secret), []);
  if (!Array.isArray(list)) return;
  const me = room.env.me();
  for (const s of list) {
    if (!s || typeof s !== 'object' || typeof s.mid !== 'string' || !s.mid || room.byId.has(s.mid)) continue;
    const m = newRecord({ ...s });
    m.mine = !!me && s.from === me.id;
    m.mySeen = true;
    m.pending = false;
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
  const last = room.msgs[room.msgs.length - 1];
  if (last) {
    room.lastTs = last.ts;
    room.preview = use('listPreview', last) || '';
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
  room.env.idb.delPrefix(room.chat.secret + '|');
}

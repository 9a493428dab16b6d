// What this device says durably, and the proof that a broker has it. An outbox entry stays
// (with its message's pending mark) until one broker acknowledges the entry's last frame;
// a link that comes up re-sends what no broker acknowledged, and every publication of the
// last minute, so members who reach only that broker get it too. Receivers drop copies.
import { dlog } from '../core/log.js';
import { frames } from './frames.js';
import { tell } from './ui-callbacks.js';

export const RECENT_MS = 60000;
export const RECENT_MAX = 200;
export const RECENT_BYTES = 4 * 1024 * 1024;

/**
 * Outbox entries: { mid } for a message (its wire form is made from the record when it is
 * sealed, so an edit made while it waits goes with it), or { wire } for another durable
 * object (edit, delete, reaction, vote, pin). `sealed` is set once it went out.
 */
export function queueMsg(room, mid) {
  room.outbox.push({ mid, sealed: null, done: false });
  room.save();
  flush(room);
}

export function queueObj(room, wire) {
  room.outbox.push({ wire, sealed: null, done: false });
  room.save();
  flush(room);
}

/** The wire form of one of our messages as it stands now. */
export function msgWire(m) {
  const a = m.att;
  let att = null;
  if (a) {
    att = { kind: a.kind, name: a.name, mime: a.mime, size: a.size, dur: a.dur || 0 };
    if (a.p2p) att.p2p = a.p2p;
  }
  const wire = { t: 'msg', mid: m.mid, from: m.from, name: m.name, color: m.color, ts: m.ts, text: m.text, reply: m.reply, att };
  if (m.card) wire.card = m.card;
  if (m.fwd) wire.fwd = true;
  const ttl = ttlOf(m);
  if (ttl) wire.ttl = ttl;
  return wire;
}

/** The disappearing time that gives a copy of the message the same expiry everywhere. */
export const ttlOf = (m) => (m.exp && m.exp > m.ts ? Math.round((m.exp - m.ts) / 1000) : 0);

// Inline file bytes come from the kept file, so an entry rebuilt after a reload has them too.
async function inlineBytes(m) {
  const a = m.att;
  if (!a || a.p2p || !a.blob) return null;
  return new Uint8Array(await a.blob.arrayBuffer());
}

/** { obj, bytes } for an entry, or null when its message is gone. */
async function entryObject(room, e) {
  if (!e.mid) return { obj: { ...e.wire }, bytes: null };
  await room.filesReady;
  const m = room.byId.get(e.mid);
  if (!m) return null;
  return { obj: msgWire(m), bytes: await inlineBytes(m) };
}

/** Seals and publishes every entry that has not gone out yet, in order, while a broker is ready. */
export async function flush(room) {
  if (room.flushing) return;
  room.flushing = true;
  try {
    for (;;) {
      if (room.dead || !room.key || !room.anyReady()) return;
      const e = room.outbox.find((x) => !x.sealed && !x.done);
      if (!e) return;
      const item = await entryObject(room, e);
      if (!room.outbox.includes(e)) continue; // removed while its file was read
      if (!item) {
        drop(room, e);
        continue;
      }
      if (room.dead || !room.anyReady()) return;
      item.obj.sts = room.env.now();
      const out = await frames(room, item.obj, item.bytes);
      room.sentIds.add(out.idKey);
      const rec = { frames: out.frames, qos: 1, at: room.env.now(), size: sizeOf(out.frames), entry: e };
      e.sealed = rec;
      remember(room, rec);
      for (const c of room.clients) publishTo(room, c, rec);
    }
  } catch (err) {
    dlog('err', room.chat.name + ': send: ' + (err && err.message));
  } finally {
    room.flushing = false;
  }
}

/** A publication of the last minute, for brokers that become ready within it. */
export function remember(room, rec) {
  room.recent.push(rec);
  trimRecent(room, room.env.now());
}

export function trimRecent(room, now) {
  const r = room.recent;
  let bytes = 0;
  for (const x of r) bytes += x.size;
  while (r.length && (now - r[0].at > RECENT_MS || r.length > RECENT_MAX || bytes > RECENT_BYTES)) {
    bytes -= r[0].size;
    r.shift();
  }
}

const sizeOf = (list) => list.reduce((n, f) => n + f.length, 0);

/** Publishes one sealed object through one client; the last frame of an entry asks for its PUBACK. */
export function publishTo(room, c, rec) {
  if (!c.ready || !c.connected) return;
  const e = rec.entry && !rec.entry.done ? rec.entry : null;
  const last = rec.frames.length - 1;
  rec.frames.forEach((f, i) => {
    const opts = { qos: rec.qos };
    if (e && i === last) opts.ack = (err) => {
      if (!err) acked(room, e);
    };
    try {
      c.publish(room.topic, f, opts);
    } catch {
      // one broken link must not keep the frame from the others
    }
  });
}

/** A link became ready: it gets the last minute's publications and whatever no broker acknowledged. */
export function onReady(room, c) {
  trimRecent(room, room.env.now());
  const sent = new Set();
  for (const rec of room.recent) {
    publishTo(room, c, rec);
    if (rec.entry) sent.add(rec.entry);
  }
  for (const e of room.outbox) if (e.sealed && !e.done && !sent.has(e)) publishTo(room, c, e.sealed);
  flush(room);
}

function acked(room, e) {
  if (e.done) return;
  e.done = true;
  drop(room, e);
  if (e.mid) {
    const m = room.byId.get(e.mid);
    if (m && m.pending) {
      m.pending = false;
      tell('msgChanged', room, m);
    }
  }
  room.save();
}

function drop(room, e) {
  const i = room.outbox.indexOf(e);
  if (i >= 0) room.outbox.splice(i, 1);
}

/** The objects (not messages) still waiting, in the form they are stored with the history. */
export const waitingObjects = (room) => room.outbox.filter((e) => !e.mid && !e.done).map((e) => e.wire);

/** Whether a message still waits to go out for the first time. */
export const unsent = (room, mid) => room.outbox.some((e) => e.mid === mid && !e.sealed);

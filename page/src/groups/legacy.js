// Old secrets of chats that moved to a new one. Each is watched by a quiet room that only
// listens for announcements: an admin hands the current secret to a member who was away
// during the move and still talks on the old one.
import { chats, rooms } from '../core/state.js';
import { callHook } from '../core/hooks.js';
import { use } from '../relay/room-deps.js';
import { SECRET_RE } from '../app/dialogs/secret.js';
import { ekShape } from './ek-crypto.js';
import { myEk, signed, wrapFor } from './keys.js';
import { keyFits, markSigner } from './authority.js';
import { heldMeta, isAdminId } from './meta-rules.js';
import { pinFirst, pinnedKey, removedIds } from './people.js';

export const LEGACY_MS = 30 * 86400000;
const HAND_OVER_EVERY_MS = 30000;

/** Old secret → its watching room. */
export const legacyRooms = new Map();
const handedAt = new WeakMap(); // legacy room → Map(member id → time of the last hand-over)

const str = (v, n) => (typeof v === 'string' ? v.slice(0, n) : '');

/** Starts watching an old secret of a chat, once per secret. */
export function startLegacy(chat, secret) {
  if (!chat || typeof chat !== 'object' || chat.removedMe || typeof secret !== 'string' || !SECRET_RE.test(secret)) return null;
  if (legacyRooms.has(secret)) return legacyRooms.get(secret);
  // a secret that is a chat of its own again (joined anew) has its own room
  if (chats.some((c) => c && c.secret === secret)) return null;
  const room = callHook('makeRoom', { secret, name: chat.name, legacyOf: chat, created: chat.created || 0 });
  if (room) legacyRooms.set(secret, room);
  return room || null;
}

/** Stops and forgets every watching room of a chat. */
export function stopLegacyOf(chat) {
  for (const [secret, room] of [...legacyRooms]) {
    if (room.chat.legacyOf !== chat) continue;
    try {
      room.stop();
    } finally {
      legacyRooms.delete(secret);
    }
  }
}

/** Wakes the watching rooms with the page (the chats' own rooms are woken by the start sequence). */
export function wakeLegacy() {
  for (const room of legacyRooms.values()) {
    try {
      if (!room.dead && room.key) room.wake();
    } catch {
      // one room that cannot wake must not keep the others asleep
    }
  }
}

/** An announcement on an old secret: an admin seals the current secret for a member who should have it. */
export function legacyHello(lroom, o) {
  const chat = lroom.chat.legacyOf;
  if (!chat || typeof chat !== 'object' || chat.removedMe || !chats.includes(chat) || !o || typeof o !== 'object') return;
  const me = lroom.env.me();
  const current = rooms.get(chat.secret);
  if (!me || !current || current.chat !== chat || !isAdminId(current, me.id)) return;
  const id = str(o.id, 40);
  const ek = o.ek;
  if (!id || id === me.id || !ekShape(ek)) return;
  const entry = (Array.isArray(chat.legacy) ? chat.legacy : []).find((e) => e && e.secret === lroom.chat.secret);
  if (!entry || !Array.isArray(entry.ids) || !entry.ids.includes(id)) return;
  if (removedIds(current).includes(id)) return;
  const pinned = pinnedKey(chat, id);
  if (pinned && pinned !== ek) return;
  if (!pinned) {
    if (!keyFits(chat, id, ek)) return;
    pinFirst(chat, id, ek);
    use('saveChats');
  }
  if (o.sg === 1 && markSigner(chat, id)) use('saveChats');
  let times = handedAt.get(lroom);
  if (!times) handedAt.set(lroom, (times = new Map()));
  const now = lroom.env.now();
  // a member announcing itself from its own watch of this secret has moved on, perhaps with
  // another admin: that hello gets its own hand-over, however recent the last one was
  const slot = o.lg === 1 ? id + ' watching' : id;
  if (now - (times.get(slot) ?? -Infinity) < HAND_OVER_EVERY_MS) return;
  times.set(slot, now);
  handOver(lroom, chat, id, ek, me.id).catch(() => {});
}

async function handOver(lroom, chat, id, ek, myId) {
  const secret = chat.secret;
  const box = await wrapFor(ek, secret);
  const meta = heldMeta(chat);
  if (lroom.dead || chat.secret !== secret || !meta) return;
  const me = lroom.env.me();
  const name = me && typeof me.name === 'string' ? me.name.slice(0, 40) : '';
  const rekey = await signed({ t: 'rekey', from: myId, name, ek: myEk(), meta, items: [{ to: id, iv: box.iv, c: box.c }] });
  if (lroom.dead || chat.secret !== secret) return;
  lroom.send(rekey);
}

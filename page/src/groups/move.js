// Moving a chat to a new secret: the history, the kept files and the colour come along, the
// old room stops and its copies are deleted, a new room starts, and the old secret is
// watched for members who were away.
import { chats, rooms, active } from '../core/state.js';
import { callHook } from '../core/hooks.js';
import { deps, use } from '../relay/room-deps.js';
import { historyKey, sideKey } from '../relay/room-history.js';
import { tell } from '../relay/ui-callbacks.js';
import { SECRET_RE } from '../app/dialogs/secret.js';
import { LEGACY_MS, startLegacy } from './legacy.js';
import { cleanMeta } from './meta-rules.js';
import { chatChanged } from './events.js';

const LEGACY_KEEP = 5;

const moving = new WeakSet();

const isSaved = (secret) => chats.some((c) => c && c.secret === secret);

/** Copies every stored entry of the old secret to the new one; gives how many files came along. */
async function copyStored(env, msgs, from, to) {
  for (const key of [historyKey, sideKey]) {
    const v = env.store.get(key(from), null);
    if (v !== null) env.store.set(key(to), v);
  }
  let files = 0;
  for (const m of msgs) {
    if (!m.att) continue;
    const kept = await env.idb.get(from + '|' + m.mid);
    if (kept && (await env.idb.put(to + '|' + m.mid, kept))) files++;
  }
  return files;
}

function forgetStored(env, secret) {
  env.store.del(historyKey(secret));
  env.store.del(sideKey(secret));
  return env.idb.delPrefix(secret + '|');
}

/**
 * Moves a chat from its room's secret to `secret` with the record `record`; `ids` are the
 * members that were to get the new secret (kept in the legacy entry). Gives the new room,
 * or null when nothing moved (the secret is a saved chat already, or the room is not current).
 */
export async function migrateChat(room, secret, record, ids, { by = '', byName = '' } = {}) {
  const chat = room.chat;
  const env = room.env;
  const old = chat.secret;
  const meta = cleanMeta(record);
  if (!meta || typeof secret !== 'string' || !SECRET_RE.test(secret) || isSaved(secret)) return null;
  if (moving.has(room) || room.dead || chat.legacyOf || rooms.get(old) !== room) return null;
  moving.add(room);
  const wasOpen = active === room;

  // 1. Nothing more arrives in the old room; what it holds is written out, its files included.
  room.stop();
  await room.saveNow();
  // From here the old room works on a copy of the record: the saved one gets the new secret.
  room.chat = { ...chat };
  // left meanwhile, or the new secret joined as a chat of its own meanwhile: nothing moves
  if (!chats.includes(chat) || isSaved(secret)) return null;
  await copyStored(env, room.msgs.slice(), old, secret);
  if (!chats.includes(chat) || isSaved(secret)) {
    if (!isSaved(secret)) forgetStored(env, secret);
    return null;
  }

  // 2.–4. The colour stays; the old secret is remembered; the record takes the new secret.
  const now = env.now();
  if (!chat.key0) chat.key0 = old;
  const young = (Array.isArray(chat.legacy) ? chat.legacy : []).filter((e) => e && typeof e.t === 'number' && now - e.t < LEGACY_MS);
  // who made the move and whom it removed: a second move of the old secret is judged by them
  const before = cleanMeta(chat.meta);
  const gone = meta.removed.filter((id) => !(before && before.removed.includes(id)));
  const entry = { secret: old, ids: Array.isArray(ids) ? ids.slice() : [], t: now, by: typeof by === 'string' ? by : '', gone };
  if (typeof byName === 'string' && byName) entry.byName = byName.slice(0, 40);
  if (before) entry.admins = before.admins.slice();
  chat.legacy = [...young, entry].slice(-LEGACY_KEEP);
  chat.secret = secret;
  chat.meta = meta;
  if (meta.title.trim()) chat.name = meta.title;
  use('saveChats');

  // 5. The old room is forgotten with its copies.
  room.destroyed = true;
  if (rooms.get(old) === room) rooms.delete(old);
  forgetStored(env, old);

  // 6. The chat lives on in a new room; the old secret is watched.
  const next = callHook('makeRoom', chat);
  if (next) {
    rooms.set(secret, next);
    // the people met so far keep their names; they show online again with their next hello
    for (const [id, m] of room.members) if (!next.members.has(id)) next.members.set(id, { ...m, online: false });
    // files offered to others are handed out by the chat's new room
    for (const offer of deps.offers.values()) {
      if (offer.room === room) {
        offer.room = next;
        offer.m = next.byId.get(offer.m && offer.m.mid) || offer.m;
      }
    }
  }
  startLegacy(chat, old);

  // 7. The open chat stays open.
  if (wasOpen && next) callHook('openChat', next);
  tell('renderList');
  if (next) chatChanged(next);
  return next || null;
}

// Removing a member by moving everyone else to a new secret, and taking such a move from an
// admin. Only an admin's "rekey" counts, only with the key pinned for that admin (or the
// first one seen), and the new secret only opens for the member it was sealed for.
import { b64u, rnd } from '../core/bytes.js';
import { rooms } from '../core/state.js';
import { SECRET_RE } from '../app/dialogs/secret.js';
import { ekShape } from './ek-crypto.js';
import { ekReady, myEk, signed, unwrapFrom, wrapFor } from './keys.js';
import { heldMeta, signRecord } from './meta.js';
import { cleanMeta, makerOf, removalMeta } from './meta-rules.js';
import { checkSigned } from './authority.js';
import { knownIds, personInfo, pinnedKey } from './people.js';
import { migrateChat } from './move.js';
import { removedFromChat } from './removed.js';
import { say } from './notice.js';

export const NOT_CONNECTED = 'Not connected. Try again when you are online.';

const str = (v, n) => (typeof v === 'string' ? v.slice(0, n) : '');

const isCurrent = (room) => !room.dead && !room.chat.legacyOf && rooms.get(room.chat.secret) === room;

/** The item of a rekey addressed to `id`, or null. */
function itemFor(items, id) {
  if (!Array.isArray(items)) return null;
  for (const it of items) {
    if (it && typeof it === 'object' && it.to === id) return it;
  }
  return null;
}

/** Whether a re-key and the record it carries pass their signature checks. */
export async function signedByAdmin(chat, o, from, rec, myId) {
  if ((await checkSigned(chat, o, from, 'a re-key', myId)) === 'bad') return false;
  const maker = makerOf(rec, from);
  return maker === from && !rec.sig ? true : (await checkSigned(chat, rec, maker, 'the record of a re-key', myId)) !== 'bad';
}

/**
 * A received "rekey". Gives what it did: "removed", "moved" or "" (ignored), so that callers
 * and tests can tell.
 */
export async function onRekey(room, o) {
  const chat = room.chat;
  const me = room.env.me();
  if (!me || !o || typeof o !== 'object' || chat.removedMe || !isCurrent(room)) return '';
  const held = heldMeta(chat);
  const from = str(o.from, 40);
  const ek = o.ek;
  if (!held || !from || from === me.id || !held.admins.includes(from)) return '';
  // a member that a move we followed removed holds an old secret, nothing more
  if ((Array.isArray(chat.legacy) ? chat.legacy : []).some((e) => e && Array.isArray(e.gone) && e.gone.includes(from))) return '';
  if (typeof ek !== 'string' || !ek || ek.length >= 120) return '';
  const pinned = pinnedKey(chat, from);
  if (pinned && pinned !== ek) return '';
  const rec = cleanMeta(o.meta);
  if (!rec || rec.v <= held.v) return '';
  // the sender signs the re-key and the record's maker the record it carries
  if (!(await signedByAdmin(chat, o, from, rec, me.id))) return '';
  if (!isCurrent(room) || chat.removedMe || !heldMeta(chat) || rec.v <= heldMeta(chat).v) return '';

  if (rec.removed.includes(me.id)) {
    chat.meta = rec;
    removedFromChat(room, from);
    return 'removed';
  }

  const item = itemFor(o.items, me.id);
  if (!item || !ekShape(ek)) return '';
  const secret = await unwrapFrom(ek, item);
  if (typeof secret !== 'string' || !SECRET_RE.test(secret)) return '';
  // the chat may have changed while the secret was opened
  const now = heldMeta(chat);
  if (!isCurrent(room) || chat.removedMe || !now || rec.v <= now.v) return '';
  const ids = knownIds(room).filter((id) => !rec.removed.includes(id));
  const next = await migrateChat(room, secret, rec, ids, { by: from, byName: str(o.name, 40) });
  if (!next) return '';
  say('“' + chat.name + '” has a new key: a member was removed');
  return 'moved';
}

/**
 * Removes a member (admins only): a new secret sealed for every remaining member whose key
 * is pinned, one "rekey" on the old secret, then the move. Nothing changes when the rekey
 * cannot go out now. Gives the chat's new room, or null.
 */
export async function removeMember(room, id) {
  const chat = room.chat;
  const me = room.env.me();
  const held = heldMeta(chat);
  if (!me || !held || !id || id === me.id || chat.removedMe || !held.admins.includes(me.id)) return null;
  if (held.removed.includes(id) || !isCurrent(room)) return null;
  const name = personInfo(room, id).name;
  if (!room.anyReady()) {
    say(NOT_CONNECTED);
    return null;
  }
  await ekReady();
  const secret = b64u(rnd(16));
  const rec = removalMeta(held, id, me.id);
  const recipients = knownIds(room).filter((x) => x !== id && !held.removed.includes(x));
  const items = [];
  for (const to of recipients) {
    const pub = pinnedKey(chat, to);
    if (!pub) continue;
    try {
      const box = await wrapFor(pub, secret);
      items.push({ to, iv: box.iv, c: box.c });
    } catch {
      // a pinned text that is no key: that member gets the secret through the old one later
    }
  }
  const record = await signRecord(room, rec);
  const rekey = await signed({ t: 'rekey', from: me.id, name: str(me.name, 40), ek: myEk(), meta: record, items });
  // the chat must still be the one this removal was made for
  const now = heldMeta(chat);
  if (!isCurrent(room) || !now || now.v !== held.v) return null;
  if (!room.send(rekey)) {
    say(NOT_CONNECTED);
    return null;
  }
  await room.outQ; // published before the room stops
  const next = await migrateChat(room, secret, record, recipients, { by: me.id, byName: str(me.name, 40) });
  if (next) say(name + ' was removed. Everyone else now uses a new key.');
  return next;
}

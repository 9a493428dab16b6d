// A chat's settings record on this device: the admin checks, taking records the others send,
// making changes, and sending the record again to members who announce an older version.
import { callHook } from '../core/hooks.js';
import { active } from '../core/state.js';
import { use } from '../relay/room-deps.js';
import { tell } from '../relay/ui-callbacks.js';
import { dlog } from '../core/log.js';
import { acceptRecord, baseMeta, changeAllowed, cleanMeta, heldMeta, infoOpenTo, isAdminId, makerOf, nextMeta } from './meta-rules.js';
import { checkSigned, keyFits } from './authority.js';
import { myEk, signed } from './keys.js';
import { pinnedKey } from './people.js';
import { keyPrint } from './sign-crypto.js';
import { removedFromChat } from './removed.js';
import { chatChanged } from './events.js';
import { say } from './notice.js';

export { heldMeta, isAdminId };

export const ONLY_ADMINS = 'Only admins can change this';
const RESEND_MIN_MS = 300;
const RESEND_SPREAD_MS = 1500;

const idOf = (room) => {
  const me = room.env.me();
  return me ? me.id : '';
};
const str = (v, n) => (typeof v === 'string' ? v.slice(0, n) : '');

export const amAdmin = (room) => isAdminId(room, idOf(room));

/** Whether the user may change the chat's name and photo. */
export const canEditInfo = (room) => infoOpenTo(heldMeta(room.chat), idOf(room));

/** Whether a received record would be taken (nothing changes). */
export const acceptMeta = (room, record, from) => acceptRecord(heldMeta(room.chat), record, from);

/** A taken record shows everywhere; a record that lists the user among the removed removes them. */
export function metaApplied(room) {
  const chat = room.chat;
  const meta = chat.meta;
  if (meta && typeof meta.title === 'string' && meta.title.trim()) chat.name = meta.title;
  use('saveChats');
  tell('renderList');
  if (active === room) {
    tell('renderHeader');
    callHook('renderMsgs');
  }
  const me = idOf(room);
  if (meta && me && Array.isArray(meta.removed) && meta.removed.includes(me) && !chat.removedMe) {
    removedFromChat(room, meta.by);
    return;
  }
  chatChanged(room);
}

// ---------------------------------------------------------------- sending it again

const resends = new WeakMap(); // room → timer of a scheduled re-send

/** Sends the record again after 300 to 1800 ms, unless one is scheduled already. */
export function sendMetaSoon(room) {
  if (resends.has(room) || !room.chat.meta || room.chat.legacyOf || room.chat.removedMe) return;
  const wait = RESEND_MIN_MS + Math.floor(room.env.random() * RESEND_SPREAD_MS);
  const timer = room.env.setTimeout(async () => {
    const me = idOf(room);
    let meta = heldMeta(room.chat);
    if (room.dead || !me || !meta) {
      resends.delete(room);
      return;
    }
    // a record of our own made before records were signed is signed on its way out
    if (meta.by === me && !meta.sig) meta = await signOwn(room, meta);
    if (resends.get(room) !== timer) return; // a newer record came meanwhile
    resends.delete(room);
    if (!room.dead && meta) room.send({ t: 'meta', from: me, meta });
  }, wait);
  resends.set(room, timer);
}

export function cancelResend(room) {
  if (!resends.has(room)) return;
  room.env.clearTimeout(resends.get(room));
  resends.delete(room);
}

// ---------------------------------------------------------------- receiving

/**
 * A received "meta": a record at least as new as ours cancels our re-send; the rules decide,
 * after its maker's signature checked out (or the maker is not known to sign). Gives whether
 * it was taken.
 */
export async function onMeta(room, o) {
  const chat = room.chat;
  if (chat.legacyOf || chat.removedMe || !o || typeof o !== 'object') return false;
  const rec = cleanMeta(o.meta);
  if (!rec) return false;
  const from = str(o.from, 40);
  const held = heldMeta(chat);
  if (!acceptRecord(held, rec, from)) {
    if (held && rec.v >= held.v && (await checkSigned(chat, rec, makerOf(rec, from), 'a settings record', idOf(room))) !== 'bad') cancelResend(room);
    return false;
  }
  if ((await checkSigned(chat, rec, makerOf(rec, from), 'a settings record', idOf(room))) === 'bad') return false;
  // the chat may have taken another record meanwhile
  if (room.chat !== chat || chat.legacyOf || chat.removedMe || !acceptRecord(heldMeta(chat), rec, from)) return false;
  cancelResend(room);
  chat.meta = rec;
  warnOnPins(chat);
  metaApplied(room);
  return true;
}

// A record that names the admins' keys shows a pin made before it that disagrees.
function warnOnPins(chat) {
  for (const id of chat.meta.admins) {
    const pin = pinnedKey(chat, id);
    if (pin && !keyFits(chat, id, pin)) dlog('warn', `${chat.name}: the key pinned for admin ${id} is not the one the chat's record names`);
  }
}

// ---------------------------------------------------------------- signing our records

const chains = new WeakMap(); // room → the last signing on its way, so records go out in order

/** Our record with the admins' key prints and our signature; kept when it is still the chat's. */
async function signOwn(room, rec) {
  const chat = room.chat;
  const keys = {};
  let any = false;
  for (const id of rec.admins) {
    const key = id === idOf(room) ? myEk() : pinnedKey(chat, id);
    const fp = key && keyFits(chat, id, key) ? keyPrint(key) : '';
    if (!fp) continue;
    Object.defineProperty(keys, id, { value: fp, enumerable: true, writable: true, configurable: true });
    any = true;
  }
  const { keys: _old, ...rest } = rec;
  const out = cleanMeta(await signed(cleanMeta(any ? { ...rest, keys } : rest)));
  const now = heldMeta(chat);
  if (out && now && now.v === out.v && now.by === out.by && !now.sig) {
    chat.meta = out;
    use('saveChats');
  }
  return out;
}

/** Signs our new record and sends it, after any record still being signed. */
function publishMeta(room, rec, me) {
  const prev = chains.get(room) || Promise.resolve();
  const next = prev
    .then(() => signOwn(room, rec))
    .then((out) => {
      if (out && !room.dead) room.queue({ t: 'meta', from: me, meta: out });
    })
    .catch((e) => dlog('err', room.chat.name + ': meta: ' + (e && e.message)));
  chains.set(room, next);
  return next;
}

// ---------------------------------------------------------------- making a change

/**
 * Makes a change of the record as the user: applied here at once and sent to the others.
 * Gives false (with a note) when the user may not make it.
 */
export function setMeta(room, changes) {
  const chat = room.chat;
  const me = idOf(room);
  if (!me || chat.removedMe || chat.legacyOf) return false;
  const base = baseMeta(heldMeta(chat), chat.name);
  if (!changeAllowed(base, changes, me)) {
    say(ONLY_ADMINS);
    return false;
  }
  const next = nextMeta(base, changes, me);
  if (!next) return false;
  chat.meta = next;
  cancelResend(room);
  metaApplied(room);
  publishMeta(room, next, me);
  return true;
}

export { signOwn as signRecord };

// A chat's settings record on this device: the admin checks, taking records the others send,
// making changes, and sending the record again to members who announce an older version.
import { callHook } from '../core/hooks.js';
import { active } from '../core/state.js';
import { use } from '../relay/room-deps.js';
import { tell } from '../relay/ui-callbacks.js';
import { acceptRecord, baseMeta, changeAllowed, cleanMeta, heldMeta, infoOpenTo, isAdminId, nextMeta } from './meta-rules.js';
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
  const timer = room.env.setTimeout(() => {
    resends.delete(room);
    const me = idOf(room);
    const meta = heldMeta(room.chat);
    if (room.dead || !me || !meta) return;
    room.send({ t: 'meta', from: me, meta });
  }, wait);
  resends.set(room, timer);
}

export function cancelResend(room) {
  if (!resends.has(room)) return;
  room.env.clearTimeout(resends.get(room));
  resends.delete(room);
}

// ---------------------------------------------------------------- receiving

/** A received "meta": a record at least as new as ours cancels our re-send; the rules decide. */
export function onMeta(room, o) {
  const chat = room.chat;
  if (chat.legacyOf || chat.removedMe || !o || typeof o !== 'object') return;
  const rec = cleanMeta(o.meta);
  if (!rec) return;
  const held = heldMeta(chat);
  if (held && rec.v >= held.v) cancelResend(room);
  if (!acceptRecord(held, rec, str(o.from, 40))) return;
  chat.meta = rec;
  metaApplied(room);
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
  room.queue({ t: 'meta', from: me, meta: next });
  return true;
}

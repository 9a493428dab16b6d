// One-to-one chats started from a group: the checks a received invitation passes, when a
// pending invitation is sent again, the remembered ignores, and the texts. Pure: no DOM, no
// page state.
import { hex, te } from '../core/bytes.js';
import { safeColor } from '../core/format.js';
import { ekShape } from './ek-crypto.js';

/** A re-send waits this long after the announcement, so that the addressee's link is ready… */
export const RESEND_DELAY_MS = 1200;
/** …and goes out at most this often per chat. */
export const RESEND_EVERY_MS = 30000;
/** A pending invitation is given up this long after it was made. */
export const PENDING_MAX_MS = 14 * 86400000;
/** Ignored invitations remembered, newest last. */
export const IGNORED_MAX = 200;
export const IGNORED_KEY = 'vq.invno';

export const NAME_MAX = 40;
export const VIA_MAX = 60;
export const ID_MAX = 40;
export const DEFAULT_INVITER = 'Someone';
export const DEFAULT_CHAT = 'Velquin chat';

export const INVITE_TITLE = 'Velquin chat invitation';
export const NOT_SENT = 'Invitation will be sent when you are connected';
export const noKeyText = (name) =>
  (name || 'This person') + ' has to open the app once more before you can invite them privately. Try again soon.';
export const startedText = (groupName) => '👋 Velquin chat started from “' + groupName + '”.';
export const sentText = (name) => 'Invitation sent to ' + name + '. The chat opens on their phone when they accept.';
export const readyText = (name) => 'Velquin chat with ' + name + ' is ready';
/** The dialog's text after the name. */
export const inviteRest = (via) => ' (from “' + via + '”) wants to chat with you privately. Only the two of you will be in this chat.';
export const noteText = (name) => name + ' wants to chat with you privately';
export const uncheckedText = (name) =>
  'An invitation from ' + name + ' could not be checked yet. It opens when they are back online.';
/** The bar's line for the waiting invitations; "" with none. */
export function barText(list) {
  if (!list.length) return '';
  return list.length === 1 ? list[0].name + ' invites you to a velquin chat' : list.length + ' velquin chat invitations';
}

const text = (v, n) => (typeof v === 'string' ? v.slice(0, n) : '');

/** The first 16 hexadecimal characters of the SHA-256 of a secret: how an invitation is remembered. */
export async function inviteTag(secret) {
  return hex(await crypto.subtle.digest('SHA-256', te(String(secret)))).slice(0, 16);
}

/**
 * The parts of a received "dm" that is meant for us, or null: { from, ek, name, color, via,
 * box }. It must be addressed to the own id, come from another id and carry a key text of
 * the public key's form; the box still has to open.
 */
export function readDm(o, myId) {
  if (!o || typeof o !== 'object' || Array.isArray(o) || o.t !== 'dm' || !myId || o.to !== myId) return null;
  const from = text(o.from, ID_MAX);
  if (!from || from === myId || !ekShape(o.ek)) return null;
  if (typeof o.iv !== 'string' || typeof o.c !== 'string') return null;
  return {
    from,
    ek: o.ek,
    name: text(o.name, NAME_MAX).trim() || DEFAULT_INVITER,
    color: safeColor(o.color),
    via: text(o.via, VIA_MAX),
    box: { iv: o.iv, c: o.c },
  };
}

/**
 * How the key a "dm" carries stands against the key pinned for its sender in the group:
 * "ok" (the same), "unknown" (none pinned yet: only the sender's announcement pins one, so
 * the invitation waits for the next re-send) or "other" (a different key: not genuine).
 */
export function dmKeyState(pinned, ek) {
  if (typeof pinned !== 'string' || !pinned) return 'unknown';
  return pinned === ek ? 'ok' : 'other';
}

/** Whether a group chat is, or was before a move to a new secret, the one behind `secret`. */
export function isGroupOf(groupChat, secret) {
  if (!groupChat || !secret) return false;
  if (groupChat.secret === secret || groupChat.key0 === secret) return true;
  return Array.isArray(groupChat.legacy) && groupChat.legacy.some((e) => e && e.secret === secret);
}

/**
 * What an announcement by `id` in the chat `here` means for the one-to-one chat `chat`:
 * "done" (the other person announced itself in that chat: the invitation was taken),
 * "giveup" (announced in its group, but the invitation is older than 14 days), "resend"
 * (announced in its group, and the last re-send, at `lastAt`, was 30 s ago or more), or "".
 */
export function helloStep(chat, here, id, now, lastAt = -Infinity) {
  if (!chat || !here || !id || chat.dmWith !== id || chat.removedMe) return '';
  if (typeof chat.dmPending !== 'number') return '';
  if (here.secret === chat.secret) return 'done';
  if (!isGroupOf(here, chat.dmVia)) return '';
  if (now - chat.dmPending > PENDING_MAX_MS) return 'giveup';
  if (now - lastAt < RESEND_EVERY_MS) return '';
  return 'resend';
}

/** The ignored tags with one more, each once, the last 200. */
export function withIgnored(list, tag) {
  const kept = (Array.isArray(list) ? list : []).filter((t) => typeof t === 'string' && t !== tag);
  kept.push(tag);
  return kept.slice(-IGNORED_MAX);
}

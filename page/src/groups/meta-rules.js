// The chat settings record ("meta") and the rules every member applies to it, so that all
// members converge on one record without a server. Pure: records in, records or answers out.
import { safePhoto } from '../app/identity/photo-rules.js';
import { FP_RE } from './sign-crypto.js';

export const TITLE_MAX = 60;
export const ID_MAX = 40;
export const ADMINS_MAX = 50;
export const REMOVED_MAX = 200;

const FIELDS = ['v', 'title', 'photo', 'admins', 'removed', 'lockInfo', 'lockSend', 'claim', 'by'];
const SIG_RE = /^[A-Za-z0-9_-]{86}$/;
const INFO_FIELDS = ['title', 'photo'];

const text = (v, n) => (typeof v === 'string' ? v.slice(0, n) : '');

// Member ids: texts, each cut to 40, no empty ones, no repeats, in their given order.
function idList(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  const seen = new Set();
  for (const v of list) {
    const id = text(v, ID_MAX);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    out.push(id);
  }
  return out;
}

// The admins' key fingerprints a record names: { id: print } for ids among its admins.
function printsOf(keys, admins) {
  if (!keys || typeof keys !== 'object' || Array.isArray(keys)) return null;
  const out = {};
  let any = false;
  for (const id of admins) {
    if (!Object.prototype.hasOwnProperty.call(keys, id) || typeof keys[id] !== 'string' || !FP_RE.test(keys[id])) continue;
    Object.defineProperty(out, id, { value: keys[id], enumerable: true, writable: true, configurable: true });
    any = true;
  }
  return any ? out : null;
}

/**
 * A record in its one normalised form, or null when it is none: anything without a whole
 * version of at least 1. Admins keep the first 50, removed the last 200. The admins' key
 * fingerprints (`keys`) and the maker's signature (`sig`) stay when they have their form.
 */
export function cleanMeta(rec) {
  if (!rec || typeof rec !== 'object' || Array.isArray(rec)) return null;
  const v = rec.v;
  if (!Number.isSafeInteger(v) || v < 1) return null;
  const admins = idList(rec.admins).slice(0, ADMINS_MAX);
  const keys = printsOf(rec.keys, admins);
  const out = {
    v,
    title: text(rec.title, TITLE_MAX),
    photo: safePhoto(rec.photo) ? rec.photo : null,
    admins,
    removed: idList(rec.removed).slice(-REMOVED_MAX),
    lockInfo: rec.lockInfo === true,
    lockSend: rec.lockSend === true,
    claim: rec.claim === true,
    by: text(rec.by, ID_MAX),
  };
  if (keys) out.keys = keys;
  if (typeof rec.sig === 'string' && SIG_RE.test(rec.sig)) out.sig = rec.sig;
  return out;
}

/** The record without its signature: what a change starts from. */
const unsigned = (rec) => {
  const { sig: _sig, ...rest } = rec;
  return rest;
};

const sameList = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

/** A "Become admin" record with a first admin. */
const claimWithAdmin = (m) => m.claim && m.admins.length > 0;

/** Who answers for a record: its maker (`by`), else the member who sent it. */
export const makerOf = (rec, from) => (rec && rec.by) || (typeof from === 'string' ? from.slice(0, ID_MAX) : '');

/**
 * Whether a received record replaces the held one (`held` already clean, or null), for a
 * "meta" from `from`. Same versions only settle claims (the smaller first admin id wins);
 * higher ones need an admin as their maker, an admin-less chat, or to change only title and
 * photo while those are open to everyone. The maker is the record's `by` (the sender when it
 * names none): the maker signs the record, so any member can pass an admin's record on.
 */
export function acceptRecord(held, received, from) {
  const m = cleanMeta(received);
  if (!m) return false;
  if (!held) return true;
  if (m.v < held.v) return false;
  if (m.v === held.v) return claimWithAdmin(held) && claimWithAdmin(m) && m.admins[0] < held.admins[0];
  const maker = makerOf(m, from);
  if (held.admins.length === 0 || (maker !== '' && held.admins.includes(maker))) return true;
  return (
    !held.lockInfo &&
    sameList(m.admins, held.admins) &&
    sameList(m.removed, held.removed) &&
    m.lockInfo === held.lockInfo &&
    m.lockSend === held.lockSend
  );
}

/** The base of a change: the held record, or version 0 of a chat that never had one. */
export function baseMeta(held, chatName) {
  if (held) return held;
  return {
    v: 0, title: text(chatName, TITLE_MAX), photo: null, admins: [], removed: [], lockInfo: true, lockSend: false,
    claim: false, by: '',
  };
}

/** Whether the user (`myId`) may make these changes on top of `base`. */
export function changeAllowed(base, changes, myId) {
  if (base.admins.length === 0 || base.admins.includes(myId)) return true;
  const keys = Object.keys(changes || {});
  return !base.lockInfo && keys.length > 0 && keys.every((k) => INFO_FIELDS.includes(k));
}

/** The next version: the base with claim cleared, the changes on top, one higher, made by the user. */
export function nextMeta(base, changes, myId) {
  const picked = {};
  for (const k of Object.keys(changes || {})) if (FIELDS.includes(k) && k !== 'v' && k !== 'by') picked[k] = changes[k];
  return cleanMeta({ ...unsigned(base), claim: false, ...picked, v: base.v + 1, by: myId });
}

/** The changes "Become admin" makes: the user the only admin, name and photo reserved, sending open. */
export function claimChanges(chatName, myId) {
  return { admins: [myId], title: text(chatName, TITLE_MAX), lockInfo: true, lockSend: false, removed: [], claim: true };
}

/** The record after removing a member: one higher, out of the admins, at the end of the removed. */
export function removalMeta(held, id, myId) {
  return cleanMeta({
    ...unsigned(held),
    v: held.v + 1,
    admins: held.admins.filter((x) => x !== id),
    removed: [...held.removed.filter((x) => x !== id), id],
    by: myId,
    claim: false,
  });
}

/** Whether a user may edit the name and photo under this record. */
export const infoOpenTo = (meta, myId) => !meta || meta.admins.length === 0 || meta.admins.includes(myId) || !meta.lockInfo;

/** The chat's record in its clean form, or null. */
export const heldMeta = (chat) => cleanMeta(chat && chat.meta);

/** Whether an id is among the record's admins; false without a record. */
export function isAdminId(room, id) {
  const meta = room && room.chat && room.chat.meta;
  return !!(meta && Array.isArray(meta.admins) && typeof id === 'string' && id && meta.admins.includes(id));
}

// Who may act as an admin: the signature checks every admin object passes before anything
// else looks at it.
//
// Threat model. Everyone holding a chat's secret can put any object on its topic, and inside
// the shared-key box the sender's id (`from`, `by`) is only a claim. So:
// - Before signatures, any member could speak in an admin's name: a settings record making
//   itself the only admin, a re-key listing another member as removed (the removal branch
//   needs no sealed item), or, as an admin removed while others were away, a re-key of its
//   own on the old secret that took those members along. And a newcomer pinned whichever key
//   first came in a hello under an id, so a member could hand newcomers its own key as the
//   admin's.
// - Now, an admin object (a settings record, a re-key, an admin's delete of another's message,
//   a claim) carries a signature by its maker's personal key (sign-crypto.js), and it counts
//   only when that signature checks out against the key pinned for the maker in this chat.
//   A member who once signed (or announced in a hello that it signs, or whose key the chat's
//   record or invitation names) is a signer here for good: an unsigned object in its name is
//   dropped, so nobody can fall back to the old, unchecked form for it.
// - Settings records list each admin's key fingerprint (`keys`), and a link made from a chat
//   with a record carries the admins' fingerprints (`&a=`, which older pages ignore). A key
//   announced under an admin's id that disagrees with them is not pinned, so a newcomer who
//   came by such a link cannot be given a false admin key.
// What remains: a member that never announced a signing key (an older page) is trusted as
// before, its objects handled by the old rules; a newcomer joining by a bare secret (no
// fingerprints) still pins the first key it sees for an id until a record it accepted names
// the admins' keys; anyone holding the secret still reads and writes ordinary messages
// under any name, as ordinary messages are not signed.
import { dlog } from '../core/log.js';
import { use } from '../relay/room-deps.js';
import { verifyObject, keyPrint, FP_RE, SIG_FIELD } from './sign-crypto.js';
import { pinnedKey } from './people.js';
import { myEk } from './keys.js';

const SIGNERS_MAX = 500;
const ANCHORS_MAX = 8;
const ID_RE = /^[A-Za-z0-9_-]{1,40}$/;

const own = (obj, key) => !!obj && typeof obj === 'object' && Object.prototype.hasOwnProperty.call(obj, key);

/** The fingerprint a chat expects for a member's key: from its record, else its invitation; "" for none. */
export function expectedPrint(chat, id) {
  const keys = chat && chat.meta && chat.meta.keys;
  if (own(keys, id) && typeof keys[id] === 'string') return keys[id];
  const anchors = chat && chat.anchors;
  if (own(anchors, id) && typeof anchors[id] === 'string') return anchors[id];
  return '';
}

/** Whether a member's objects must be signed in this chat. */
export function isSigner(chat, id) {
  if (!chat || typeof id !== 'string' || !id) return false;
  return (Array.isArray(chat.signers) && chat.signers.includes(id)) || expectedPrint(chat, id) !== '';
}

/** Remembers that a member signs; gives whether that is news (the chats need saving). */
export function markSigner(chat, id) {
  if (!chat || typeof id !== 'string' || !ID_RE.test(id)) return false;
  const list = Array.isArray(chat.signers) ? chat.signers : [];
  if (list.includes(id)) return false;
  chat.signers = [...list, id].slice(-SIGNERS_MAX);
  return true;
}

/**
 * Whether a key may be pinned for an id: when the chat names a fingerprint for it (its record's
 * `keys`, its invitation's `a=`), only the key that has it.
 */
export function keyFits(chat, id, ek) {
  const want = expectedPrint(chat, id);
  return !want || keyPrint(ek) === want;
}

/**
 * Checks an admin object made by `id`: "signed" (a valid signature by the key pinned for
 * `id`), "unsigned" (no usable signature from a member not known to sign: the old rules
 * apply) or "bad" (drop it; the reason goes to the connection log). `what` names it there;
 * `myId` is the user's own id, in whose name only this device's key signs.
 */
export async function checkSigned(chat, obj, id, what, myId = '') {
  // in our own name only our own key signs
  const self = !!myId && id === myId;
  const key = self ? myEk() : pinnedKey(chat, id);
  const signs = self || isSigner(chat, id);
  const hasSig = !!obj && typeof obj === 'object' && typeof obj[SIG_FIELD] === 'string';
  let why = '';
  if (!hasSig) {
    if (!signs) return 'unsigned';
    why = 'no signature from a member whose key signs';
  } else if (!key) {
    if (!signs) return 'unsigned';
    why = 'signed by a member whose key is not known yet';
  } else if (!self && !keyFits(chat, id, key)) {
    why = 'the key pinned for its maker is not the one the chat names';
  } else if (await verifyObject(key, obj)) {
    if (!self && markSigner(chat, id)) use('saveChats');
    return 'signed';
  } else {
    why = 'its signature does not check out';
  }
  dlog('warn', `${chatName(chat)}: ${what} in the name of ${id} dropped: ${why}`);
  return 'bad';
}

const chatName = (chat) => (chat && typeof chat.name === 'string' ? chat.name : 'a chat');

// ---------------------------------------------------------------- invitations

/**
 * The fingerprints part of a link: "&a=" and id.print pairs joined by "~", for the admins
 * whose keys are known (at most eight); "" for none.
 */
export function anchorsPart(pairs) {
  const list = pairs.filter(([id, fp]) => ID_RE.test(id) && FP_RE.test(fp)).slice(0, ANCHORS_MAX);
  return list.length ? '&a=' + list.map(([id, fp]) => id + '.' + fp).join('~') : '';
}

/** The admins' fingerprints a link carries: { id: print }, or null when it carries none. */
export function parseAnchors(text) {
  const m = /[&?]a=([A-Za-z0-9_~.-]+)/.exec(String(text || ''));
  if (!m) return null;
  const out = {};
  let n = 0;
  for (const entry of m[1].split('~')) {
    const [id, fp, extra] = entry.split('.');
    if (extra !== undefined || !ID_RE.test(id || '') || !FP_RE.test(fp || '') || own(out, id)) continue;
    Object.defineProperty(out, id, { value: fp, enumerable: true, writable: true, configurable: true });
    if (++n >= ANCHORS_MAX) break;
  }
  return n ? out : null;
}

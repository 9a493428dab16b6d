// What the room engine needs from the features built around it (identity, files, cards,
// admins, calls, transfers, location, one-to-one chats). Each feature replaces its entries
// when its module loads. The defaults keep the engine whole on its own: plain rules where
// the engine's own checks depend on them, nothing at all for features that are not there.
import { store } from '../core/store.js';
import { chats } from '../core/state.js';
import { dlog } from '../core/log.js';
import { tell } from './ui-callbacks.js';
import { safeName, mimeFor, SHOWN_IMG_RE } from '../files/types.js';
import { setAttBlob } from '../files/blob.js';
import { keepFile } from '../files/keep.js';

const ATT_LABEL = { img: 'Photo', voice: 'Voice message', video: 'Video' };

function isAdminId(room, id) {
  const meta = room && room.chat && room.chat.meta;
  return !!(meta && Array.isArray(meta.admins) && id && meta.admins.includes(id));
}

export const deps = {
  // ---- identity and keys
  /** Settles when the personal key pair is loaded or made. */
  keyReady: () => Promise.resolve(),
  /** The own personal public key (base64url), "" while there is none. */
  myEk: () => '',
  /** Writes the saved chat records. */
  saveChats: () => store.set('vq.chats', chats),

  // ---- composer extras: a one-shot { card, fwd } that the next sendMsg takes and clears
  SEND_EXTRA: null,

  // ---- list previews
  listPreview(m) {
    if (!m) return '';
    const body = m.att ? ATT_LABEL[m.att.kind] || 'File' : String(m.text || '').replace(/\s+/g, ' ').slice(0, 80);
    if (m.mine) return 'You: ' + body;
    return m.name ? m.name + ': ' + body : body;
  },
  previewRefresh(room) {
    const last = room.msgs[room.msgs.length - 1];
    room.preview = last ? deps.listPreview(last) : '';
    tell('renderList');
  },

  // ---- cards and pins; an unknown card is no card
  cleanCard: () => null,
  setPinLocal() {},

  // ---- files
  // shown image types; anything else received as "img" is handed out as a plain file
  IMG_RE: SHOWN_IMG_RE,
  safeName,
  mimeFor,
  setAttBlob,
  keepFile,

  // ---- direct transfers
  /** Offer id → { blob, room, m }: the files this device can hand out. */
  offers: new Map(),
  /** Starts fetching an offered file. (room, message) */
  fxGet() {},
  /** Fails every transfer of a message. (room, message, reason) */
  fxCancel() {},

  // ---- admins and the settings record
  isAdminId,
  amAdmin: (room) => {
    const me = room.env.me();
    return !!me && isAdminId(room, me.id);
  },
  sendMetaSoon() {},
  /** Whether a key may be pinned for an id (chat, id, key); false keeps it out. */
  keyFits: () => true,
  /** A key pinned for a member was refused: it disagrees with the chat's fingerprint. (room, id) */
  keyRefused() {},
  /** A member announced that its admin objects are signed by its pinned key. (room, id) */
  helloSigns() {},
  /**
   * An admin's delete of someone else's message (room, object, mid): gives "checking" when it
   * takes the delete over (it removes the message once the check passes); else it counts now.
   */
  adminDel() {},
  /** Queues an admin object with our signature (room, object); without one, as it is. Gives (a promise of) what went out. */
  queueSigned: (room, o) => (room.queue(o), o),

  // ---- profile photos of other members: id → { ph, d, t }
  pics: {},
  askPhoto() {},
  savePics() {},
  refreshPhotos() {},
  safePhoto: (d) =>
    typeof d === 'string' && d.length < 90000 && /^data:image\/(jpeg|png|webp);base64,[A-Za-z0-9+/=]+$/.test(d),

  // ---- handlers of the kinds that other features own: (room, object)
  dmHello() {},
  legacyHello() {},
  legacyRekey() {},
  onMeta() {},
  onRekey() {},
  onCall() {},
  onFx() {},
  onLoc() {},
  onDm() {},
};

/** Calls a feature entry; a failing feature is swallowed like a screen callback. */
export function use(name, ...args) {
  try {
    const fn = deps[name];
    return typeof fn === 'function' ? fn(...args) : undefined;
  } catch (e) {
    dlog('err', name + ': ' + (e && e.message));
    return undefined;
  }
}

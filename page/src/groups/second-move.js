// A move of an old secret that arrives after the chat already moved on. The chat keeps
// listening on each old secret for 30 days, so every admin who moved it can still reach us;
// when two admins moved it to different secrets (each removing the other, say), this device
// does not follow the second one silently: the user sees both and chooses, and until then
// stays where it is.
import { h } from '../core/dom.js';
import { btn, closeModal, modalOpen, openModal } from '../core/ui.js';
import { chats, rooms } from '../core/state.js';
import { dlog } from '../core/log.js';
import { use } from '../relay/room-deps.js';
import { SECRET_RE } from '../app/dialogs/secret.js';
import { ekShape } from './ek-crypto.js';
import { unwrapFrom } from './keys.js';
import { heldMeta } from './meta.js';
import { cleanMeta } from './meta-rules.js';
import { knownIds, personInfo, pinnedKey } from './people.js';
import { migrateChat } from './move.js';
import { signedByAdmin } from './rekey.js';
import { say } from './notice.js';

const DECLINED_MAX = 10;
const str = (v, n) => (typeof v === 'string' ? v.slice(0, n) : '');
const shown = new Set(); // offers whose dialog opened in this page's life (by secret)

const itemFor = (items, id) => (Array.isArray(items) ? items.find((it) => it && typeof it === 'object' && it.to === id) : null) || null;

/** The secrets a chat has had: the current one, the old ones, the moves the user turned down. */
function knownSecrets(chat) {
  const out = new Set([chat.secret]);
  for (const e of Array.isArray(chat.legacy) ? chat.legacy : []) if (e && typeof e.secret === 'string') out.add(e.secret);
  for (const s of Array.isArray(chat.declined) ? chat.declined : []) out.add(s);
  return out;
}

// A member's name as this device knows it, else as the moves named their makers, else "a member".
function nameIn(room, offer, id) {
  const known = personInfo(room, id);
  if (known.name !== 'Guest' || known.ts) return known.name;
  if (id === offer.by && offer.byName) return offer.byName;
  if (id === offer.via && offer.viaName) return offer.viaName;
  return 'a member';
}

/**
 * What to do with a second move: "follow" (the admin we followed moved again), "ask" (another
 * admin's move, or one that removed the admin we followed in turn) or "refuse" (a member the
 * followed move removed, trying to take us along). Pure.
 */
export function judgeMove(entry, from, theirGone) {
  if (!entry) return 'refuse';
  if (entry.by && from === entry.by) return 'follow';
  const gone = Array.isArray(entry.gone) ? entry.gone : [];
  if (gone.includes(from)) return entry.by && theirGone.includes(entry.by) ? 'ask' : 'refuse';
  if (Array.isArray(entry.admins) && !entry.admins.includes(from)) return 'refuse';
  return 'ask';
}

/** A "rekey" on an old secret of a chat. Gives what it did: "followed", "asked" or "". */
export async function legacyRekey(lroom, o) {
  const chat = lroom.chat.legacyOf;
  const me = lroom.env.me();
  if (!chat || !me || !o || typeof o !== 'object' || chat.removedMe || !chats.includes(chat)) return '';
  const current = rooms.get(chat.secret);
  const entry = (Array.isArray(chat.legacy) ? chat.legacy : []).find((e) => e && e.secret === lroom.chat.secret);
  const from = str(o.from, 40);
  const ek = o.ek;
  if (!current || current.chat !== chat || !entry || !from || from === me.id || !ekShape(ek)) return '';
  if (pinnedKey(chat, from) !== ek) return '';
  const rec = cleanMeta(o.meta);
  const item = itemFor(o.items, me.id);
  if (!rec || !item) return '';
  if (!(await signedByAdmin(chat, o, from, rec, me.id))) return '';
  const secret = await unwrapFrom(ek, item);
  if (typeof secret !== 'string' || !SECRET_RE.test(secret) || knownSecrets(chat).has(secret)) return '';
  const held = heldMeta(chat);
  if (!held || rooms.get(chat.secret) !== current) return '';
  // whom the second move removed, as far as this device can tell
  const before = held.removed.filter((id) => !(entry.gone || []).includes(id));
  const theirGone = rec.removed.filter((id) => !before.includes(id));
  if (rec.removed.includes(me.id)) {
    dlog('warn', `${chat.name}: a move by ${from} on an old secret removed this device; staying`);
    return '';
  }
  const verdict = judgeMove(entry, from, theirGone);
  if (verdict === 'refuse') {
    dlog('warn', `${chat.name}: a move by ${from}, whom the move followed here removed, refused`);
    return '';
  }
  if (verdict === 'follow') {
    if (rec.v <= held.v) return '';
    const ids = knownIds(current).filter((id) => !rec.removed.includes(id));
    return (await migrateChat(current, secret, rec, ids, { by: from })) ? 'followed' : '';
  }
  const offer = {
    secret, meta: rec, by: from, byName: str(o.name, 40), gone: theirGone, t: lroom.env.now(),
    via: entry.by || '', viaName: str(entry.byName, 40), viaGone: entry.gone || [],
  };
  chat.moveOffer = offer;
  use('saveChats');
  if (!shown.has(secret)) {
    shown.add(secret);
    offerModal(current, offer);
  }
  return 'asked';
}

function decline(chat, secret) {
  chat.declined = [...(Array.isArray(chat.declined) ? chat.declined : []).filter((s) => s !== secret), secret].slice(-DECLINED_MAX);
  if (chat.moveOffer && chat.moveOffer.secret === secret) delete chat.moveOffer;
  use('saveChats');
}

/** The text of an offer: who moved the chat, whom each move removed. */
export function offerText(room, offer) {
  const name = (id) => nameIn(room, offer, id);
  const names = (ids) => ids.map(name).join(', ');
  const who = (id) => (id === (room.env.me() || {}).id ? 'You' : name(id));
  const first = offer.via ? who(offer.via) + ' moved this chat' + (offer.viaGone.length ? ' and removed ' + names(offer.viaGone) : '') : 'This chat was moved';
  const second = name(offer.by) + ' moved it' + (offer.gone.length ? ' and removed ' + names(offer.gone) : '') + ' too';
  return first + '; ' + second + '.';
}

/** Shows an offer: stay where the chat is (the default), or switch to the other move. */
export function offerModal(room, offer) {
  if (modalOpen()) closeModal();
  const chat = room.chat;
  const other = nameIn(room, offer, offer.by);
  const body = h(
    'div',
    { class: 'gi-confirm' },
    h('p', { text: offerText(room, offer) }),
    h('p', { class: 'note', text: 'Only one of them can be right. You stay in the chat as it is now unless you switch. If you are unsure, ask the others in person.' }),
  );
  const card = openModal('This chat was moved twice', body, [
    btn('Switch to ' + other + '’s', () => {
      closeModal();
      switchTo(room, offer).catch((e) => dlog('err', 'switch: ' + (e && e.message)));
    }, 'ghost'),
    btn('Stay', () => {
      decline(chat, offer.secret);
      closeModal();
    }),
  ]);
  card.classList.add('gi-dialog', 'move-offer');
  return card;
}

async function switchTo(room, offer) {
  const chat = room.chat;
  const current = rooms.get(chat.secret);
  if (!current || chat.removedMe) return null;
  if (current.chat.secret) decline(chat, current.chat.secret);
  delete chat.moveOffer;
  const ids = knownIds(current).filter((id) => !offer.meta.removed.includes(id));
  const next = await migrateChat(current, offer.secret, offer.meta, ids, { by: offer.by });
  if (next) say('“' + chat.name + '” now follows ' + nameIn(next, offer, offer.by) + '’s move');
  return next;
}

// The handlers of the content kinds: presence, typing, seen, and the changes to messages.
// Each may see the same object twice (the desktop inbox replays what the relay already
// brought), so handling it again must leave the same state.
import { safeColor } from '../core/format.js';
import { active } from '../core/state.js';
import { deps, use } from './room-deps.js';
import { ownList, removeMsg, setListOrDrop, setOwn } from './room-messages.js';
import { onMsg, str, within } from './room-incoming-msg.js';
import { tell } from './ui-callbacks.js';
import { noteDel } from './room-dels.js';

const DEFAULT_CHAT_NAME = 'Velquin chat';
const PIC_EVERY_MS = 8000;
const TTL_MAX_S = 90 * 86400;

const myId = (room) => {
  const me = room.env.me();
  return me ? me.id : '';
};

const isRemoved = (room, id) => {
  const meta = room.chat.meta;
  return !!(meta && Array.isArray(meta.removed) && meta.removed.includes(id));
};

function headerIfOpen(room) {
  if (active === room) tell('renderHeader');
}

function changed(room, m) {
  tell('msgChanged', room, m);
  room.save();
}

function onHello(room, o) {
  const id0 = str(o.id, 40);
  // a member that moved on, still listening here for hand-overs: only its key counts
  if (o.lg === 1) {
    if (id0 && id0 !== myId(room)) pinKey(room, id0, o.ek, o.sg === 1);
    return;
  }
  use('dmHello', room, o);
  const id = id0;
  if (id && id !== myId(room)) {
    const now = room.env.now();
    room.members.set(id, { id, name: str(o.name, 40) || 'Guest', color: safeColor(o.color), online: true, seen: now });
    if (o.re !== true) room.hello(true);
    pinKey(room, id, o.ek, o.sg === 1);
    photoFrom(room, id, o.ph);
    const meta = room.chat.meta;
    const mv = typeof o.mv === 'number' ? o.mv : 0;
    if (meta && meta.v > mv) use('sendMetaSoon', room);
  }
  const title = str(o.title, 60);
  if (room.chat.name === DEFAULT_CHAT_NAME && title.trim() && title !== DEFAULT_CHAT_NAME) {
    room.chat.name = title;
    use('saveChats');
  }
  tell('roomChanged', room);
}

// The first key seen for a member stays; later hellos with another key do not replace it.
// A key that disagrees with the fingerprint the chat names for that id is not pinned.
function pinKey(room, id, ek, signs) {
  if (typeof ek !== 'string' || !ek || ek.length >= 120) return;
  const pins = room.chat.pins && typeof room.chat.pins === 'object' ? room.chat.pins : (room.chat.pins = {});
  if (Object.prototype.hasOwnProperty.call(pins, id)) {
    if (signs && pins[id] === ek) use('helloSigns', room, id);
    return;
  }
  if (use('keyFits', room.chat, id, ek) === false) {
    use('keyRefused', room, id);
    return;
  }
  setOwn(pins, id, ek);
  if (signs) use('helloSigns', room, id);
  use('saveChats');
}

function photoFrom(room, id, ph) {
  const pics = deps.pics;
  const held = pics && Object.prototype.hasOwnProperty.call(pics, id) ? pics[id] : null;
  const hash = str(ph, 20);
  if (hash) {
    if (!held || held.ph !== hash) use('askPhoto', room, id);
  } else if (ph === '' && held) {
    delete pics[id];
    use('savePics');
    use('refreshPhotos');
  }
}

function onBye(room, o) {
  const id = str(o.id, 40);
  const m = room.members.get(id);
  if (m) m.online = false;
  room.typing.delete(id);
  tell('roomChanged', room);
}

function onTyping(room, o) {
  const from = str(o.from, 40);
  if (!from || from === myId(room)) return;
  if (o.on === true) room.typing.set(from, { name: str(o.name, 40), ts: room.env.now() });
  else room.typing.delete(from);
  headerIfOpen(room);
}

function onSeen(room, o) {
  const from = str(o.from, 40);
  if (!from || !Array.isArray(o.mids)) return;
  let any = false;
  for (const id of o.mids) {
    const m = room.byId.get(str(id, 40));
    if (!m || !m.mine || m.seenBy.includes(from)) continue;
    m.seenBy.push(from);
    tell('msgChanged', room, m);
    any = true;
  }
  if (any) room.save();
}

function onEdit(room, o) {
  const m = room.byId.get(str(o.mid, 40));
  const from = str(o.from, 40);
  if (!m || !from || m.from !== from) return;
  // an edit older than the one held (it came late, or again) changes nothing
  const eat = typeof o.eat === 'number' && Number.isFinite(o.eat) ? o.eat : 0;
  if (m.edited && eat && m.eat && eat <= m.eat) return;
  m.text = str(o.text, 4000);
  m.edited = true;
  if (eat) m.eat = eat;
  changed(room, m);
  use('previewRefresh', room);
}

function onDel(room, o) {
  const mid = str(o.mid, 40);
  const m = room.byId.get(mid);
  const from = str(o.from, 40);
  if (!m || !from) return;
  if (from === m.from) {
    noteDel(room, m, o);
    removeMsg(room, mid);
  }
  // an admin's delete of someone else's message is checked like every admin object
  else if (use('isAdminId', room, from) && use('adminDel', room, o, mid) !== 'checking') removeMsg(room, mid);
}

function onReact(room, o) {
  const m = room.byId.get(str(o.mid, 40));
  const from = str(o.from, 40);
  const emoji = str(o.emoji, 8);
  if (!m || !from || !emoji) return;
  const list = ownList(m.reacts, emoji);
  if (!!o.on === list.includes(from)) return;
  setListOrDrop(m.reacts, emoji, o.on ? [...list, from] : list.filter((id) => id !== from));
  changed(room, m);
}

function onVote(room, o) {
  const m = room.byId.get(str(o.mid, 40));
  const from = str(o.from, 40);
  if (!m || !from || !m.card || m.card.type !== 'poll' || !Array.isArray(m.card.opts) || isRemoved(room, from)) return;
  const n = m.card.opts.length;
  let sel = [];
  for (const v of Array.isArray(o.sel) ? o.sel : []) {
    if (Number.isInteger(v) && v >= 0 && v < n && !sel.includes(v)) sel.push(v);
  }
  if (!m.card.multi) sel = sel.slice(0, 1);
  if (!m.votes || typeof m.votes !== 'object') m.votes = {};
  setListOrDrop(m.votes, from, sel);
  changed(room, m);
}

function onPin(room, o) {
  const from = str(o.from, 40);
  if (isRemoved(room, from)) return;
  const meta = room.chat.meta;
  if (meta && meta.lockSend && !use('isAdminId', room, from)) return;
  use('setPinLocal', room, str(o.mid, 40), !!o.on);
}

function onTtl(room, o) {
  const at = o.at;
  if (typeof at !== 'number' || !Number.isFinite(at) || !(at > (room.chat.ttlAt || 0))) return;
  room.chat.ttl = Math.floor(within(o.ttl, 0, TTL_MAX_S));
  room.chat.ttlAt = at;
  use('saveChats');
  headerIfOpen(room);
}

function onPicAsk(room, o) {
  const me = room.env.me();
  if (!me || o.who !== me.id || !me.photo) return;
  const now = room.env.now();
  if (now - room.picSent <= PIC_EVERY_MS) return;
  room.picSent = now;
  room.send({ t: 'pic', from: me.id, ph: me.ph || '', d: me.photo });
}

function onPic(room, o) {
  const from = str(o.from, 40);
  if (!from || from === myId(room) || !use('safePhoto', o.d)) return;
  setOwn(deps.pics, from, { ph: str(o.ph, 20), d: o.d, t: room.env.now() });
  use('savePics');
  use('refreshPhotos');
}

/** Kind → handler(room, object, bytes). */
export const contentHandlers = {
  hello: onHello,
  bye: onBye,
  typing: onTyping,
  seen: onSeen,
  msg: onMsg,
  edit: onEdit,
  del: onDel,
  react: onReact,
  vote: onVote,
  pin: onPin,
  ttl: onTtl,
  'pic?': onPicAsk,
  pic: onPic,
};

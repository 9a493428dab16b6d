// Who a chat knows: the members seen, the senders of its messages, the ids with a pinned key
// and the admins, and what the screens show for each of them.

const GUEST = 'Guest';
const GUEST_COLOR = '#4a9bd8';

const myIdOf = (room) => {
  const me = room.env.me();
  return me ? me.id : '';
};

const own = (obj, key) => !!obj && typeof obj === 'object' && Object.prototype.hasOwnProperty.call(obj, key);

/** Call history entries are the device's own notes, not somebody's message. */
const isMessage = (m) => !(m.card && m.card.type === 'call');

/** Every id the chat knows except the own, in the order first met. */
export function knownIds(room) {
  const mine = myIdOf(room);
  const ids = new Set();
  const add = (id) => {
    if (typeof id === 'string' && id && id !== mine) ids.add(id);
  };
  for (const id of room.members.keys()) add(id);
  for (const m of room.msgs) if (isMessage(m)) add(m.from);
  const pins = room.chat.pins;
  if (pins && typeof pins === 'object') for (const id of Object.keys(pins)) add(id);
  const meta = room.chat.meta;
  if (meta && Array.isArray(meta.admins)) for (const id of meta.admins) add(id);
  return [...ids];
}

/** The ids in the chat's removed list. */
export function removedIds(room) {
  const meta = room.chat.meta;
  return meta && Array.isArray(meta.removed) ? meta.removed.filter((id) => typeof id === 'string') : [];
}

/**
 * { id, name, color, on, ts } of a member: name and colour as currently known, else those of
 * their last message here, else "Guest" on the default colour; online or not; the time of
 * their last message here (0 without one).
 */
export function personInfo(room, id) {
  const member = room.members.get(id) || null;
  let last = null;
  for (let i = room.msgs.length - 1; i >= 0; i--) {
    const m = room.msgs[i];
    if (m.from === id && isMessage(m)) {
      last = m;
      break;
    }
  }
  return {
    id,
    name: (member && member.name) || (last && last.name) || GUEST,
    color: (member && member.color) || (last && last.color) || GUEST_COLOR,
    on: !!(member && member.online),
    ts: last ? last.ts : 0,
  };
}

/** The key pinned for a member in this chat, or "". */
export function pinnedKey(chat, id) {
  return own(chat.pins, id) && typeof chat.pins[id] === 'string' ? chat.pins[id] : '';
}

/** Pins a member's first key; gives false when another key is pinned already. */
export function pinFirst(chat, id, ek) {
  const held = pinnedKey(chat, id);
  if (held) return held === ek;
  if (!chat.pins || typeof chat.pins !== 'object' || Array.isArray(chat.pins)) chat.pins = {};
  Object.defineProperty(chat.pins, id, { value: ek, enumerable: true, writable: true, configurable: true });
  return true;
}

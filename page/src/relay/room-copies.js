// Catch-up copies of messages this device already holds. A copy carries the answerer's state
// of the message (its edit, the reactions and votes it saw), so a member who was away takes
// over what changed meanwhile. Nothing is taken away: a reaction or vote the copy lacks
// stays, since the copy may be older than what this device saw. A copy older than ours (its
// text before an edit we hold) makes us tell the chat the edit again.
import { ownList, setOwn } from './room-messages.js';
import { isGone } from './room-gone.js';
import { retellDel } from './room-dels.js';
import { tell } from './ui-callbacks.js';

const TEXT_MAX = 4000;
const EMOJI_MAX = 40;
const IDS_MAX = 200;
const RETELL_EVERY_MS = 60000;

const str = (v, n) => (typeof v === 'string' ? v.slice(0, n) : '');
const isMap = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
const ids = (list) => (Array.isArray(list) ? list.map((id) => str(id, 40)).filter(Boolean).slice(0, IDS_MAX) : []);

/** Takes over from a copy what this device missed of message `m`; gives whether anything changed. */
export function mergeCopy(room, m, o) {
  const me = (room.env.me() || {}).id || '';
  let changed = false;
  const eat = typeof o.eat === 'number' && Number.isFinite(o.eat) ? o.eat : 0;
  if (o.edited === true && str(o.from, 40) === m.from && typeof o.text === 'string' && (!m.edited || eat > (m.eat || 0))) {
    const text = str(o.text, TEXT_MAX);
    if (text !== m.text || !m.edited) changed = true;
    m.text = text;
    m.edited = true;
    if (eat) m.eat = eat;
  }
  if (isMap(o.reacts)) {
    if (!isMap(m.reacts)) m.reacts = {};
    for (const key of Object.keys(o.reacts).slice(0, EMOJI_MAX)) {
      const emoji = str(key, 8);
      if (!emoji) continue;
      const held = ownList(m.reacts, emoji);
      const more = ids(o.reacts[key]).filter((id) => id !== me && !held.includes(id));
      if (!more.length) continue;
      setOwn(m.reacts, emoji, [...held, ...more]);
      changed = true;
    }
  }
  const opts = m.card && m.card.type === 'poll' && Array.isArray(m.card.opts) ? m.card.opts.length : 0;
  if (opts && isMap(o.votes)) {
    if (!isMap(m.votes)) m.votes = {};
    for (const key of Object.keys(o.votes).slice(0, IDS_MAX)) {
      const voter = str(key, 40);
      if (!voter || voter === me || Object.prototype.hasOwnProperty.call(m.votes, voter)) continue;
      const sel = (Array.isArray(o.votes[key]) ? o.votes[key] : []).filter((v, i, a) => Number.isInteger(v) && v >= 0 && v < opts && a.indexOf(v) === i);
      if (!sel.length) continue;
      setOwn(m.votes, voter, m.card.multi ? sel : sel.slice(0, 1));
      changed = true;
    }
  }
  return changed;
}

const retold = new WeakMap(); // message → when its edit was last told again

/**
 * A catch-up copy ("msg" with rp) of a message this device holds or deleted: merged, or the
 * delete told again. Gives true when the copy needs nothing more (not a new message).
 */
export function takeCopy(room, o) {
  const mid = str(o.mid, 40);
  if (!mid) return false;
  if (isGone(room, mid)) {
    retellDel(room, mid);
    return true;
  }
  const m = room.byId.get(mid);
  if (!m) return false;
  if (mergeCopy(room, m, o)) {
    tell('msgChanged', room, m);
    room.save();
  }
  // the copy is older than our text: the edit goes out again, in its author's name as before
  const copyEat = typeof o.eat === 'number' && Number.isFinite(o.eat) ? o.eat : 0;
  const older = o.edited !== true || (m.eat > 0 && copyEat < m.eat);
  if (m.edited && older && str(o.from, 40) === m.from && str(o.text, TEXT_MAX) !== m.text) {
    const now = room.env.now();
    if (!(now - (retold.get(m) ?? -Infinity) < RETELL_EVERY_MS)) {
      retold.set(m, now);
      const edit = { t: 'edit', mid, text: m.text, from: m.from, rp: 1 };
      if (m.eat) edit.eat = m.eat;
      room.send(edit);
    }
  }
  return true;
}

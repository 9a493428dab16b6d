// What arrives from the others: positions ("loc"), requests for fresh ones ("locq") and the
// chat's place list ("places"). Objects from myself, without a sender or from a removed member
// are ignored; everything else is held to its bounds before it is kept.
import { me } from '../core/state.js';
import { cleanLoc, isLive, sinceFor } from './rules.js';
import { LME, locsOf, own, saveSoon, setOwn } from './state.js';
import { locNow } from './position.js';
import { locMaybeSend, locShareOf } from './share.js';
import { placesCheck, placesGot } from './places.js';
import { show } from './views.js';

const FRESH_MS = 60000;

const senderOf = (room, o) => {
  const from = typeof o.from === 'string' ? o.from.slice(0, 40) : '';
  if (!from || (me && from === me.id)) return '';
  const removed = room.chat.meta && Array.isArray(room.chat.meta.removed) ? room.chat.meta.removed : [];
  return removed.includes(from) ? '' : from;
};

/** A received "loc". */
export function locGot(room, o) {
  const from = senderOf(room, o);
  if (!from) return;
  const map = locsOf(room.chat.secret);
  const prev = own(map, from);
  const now = Date.now();
  if (o.off === true) {
    if (!prev || prev.off) return;
    prev.off = true;
    prev.offAt = now;
    saveSoon();
    show('liveCards', room);
  } else {
    const rec = cleanLoc(o, now);
    if (!rec) return;
    // a position older than the one held (a late copy) changes nothing
    if (isLive(prev, now) && Number.isFinite(prev.ts) && rec.ts < prev.ts) return;
    rec.since = sinceFor(prev, rec, now);
    setOwn(map, from, rec);
    saveSoon();
    if (!isLive(prev, now)) show('liveCards', room);
    placesCheck(room, from, rec);
  }
  show('bar');
  show('map', true);
}

/** A received "locq": when I share with that chat, a fresh position goes out at once. */
export function locAsked(room, o) {
  if (!senderOf(room, o) || !locShareOf(room)) return;
  if (LME && Date.now() - LME.ts < FRESH_MS) {
    locMaybeSend(room, true);
    return;
  }
  locNow()
    .then(() => locMaybeSend(room, true))
    .catch(() => {
      // no fix now: the watch sends the next one
    });
}

/** The room engine's entry for the three location kinds. */
export function onLoc(room, o) {
  if (!room || !room.chat || !o || typeof o !== 'object') return;
  if (o.t === 'loc') locGot(room, o);
  else if (o.t === 'locq') locAsked(room, o);
  else if (o.t === 'places' && senderOf(room, o)) placesGot(room, o);
}

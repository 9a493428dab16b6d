// Safety messages: a text into a chosen chat, with where I am when that is wanted. A fresh
// position is waited for at most 8 s; else my last one counts when younger than 30 minutes.
import { lastPos, locNow, locPerm, placeAt, webMapLink } from '../loc/api.js';
import { withPlace } from './rules.js';
import { roomFor } from './settings.js';

const FRESH_WAIT_MS = 8000;
const LAST_MAX_MS = 30 * 60000;

function within(promise, ms) {
  let t = null;
  const late = new Promise((resolve) => {
    t = setTimeout(() => resolve(null), ms);
  });
  return Promise.race([promise.catch(() => null), late]).finally(() => clearTimeout(t));
}

/** A position for a safety message: my last one when younger than `recentMs`, else a quick fresh one, else my last (up to 30 min old), or null. */
export async function quickPos(recentMs = 0) {
  const last = lastPos();
  const age = (p) => (p ? Date.now() - p.ts : Infinity);
  if (recentMs && age(last) < recentMs) return last;
  const fresh = locPerm() ? await within(locNow({ timeout: FRESH_WAIT_MS, maxAge: 20000 }), FRESH_WAIT_MS) : null;
  if (fresh) return fresh;
  const known = lastPos();
  return age(known) < LAST_MAX_MS ? known : null;
}

/** Posts a safety message to a chat; gives the message, or null when the chat is not there. */
export async function sendSafety(secret, text, withLoc) {
  if (!roomFor(secret)) return null;
  const pos = withLoc ? await quickPos() : null;
  // the chat may have gone while the position was looked for
  const room = roomFor(secret);
  if (!room) return null;
  if (!pos) return room.sendMsg({ text });
  const place = placeAt(room, pos);
  return room.sendMsg(withPlace(text, pos, place ? place.name : '', webMapLink(pos.lat, pos.lng)));
}

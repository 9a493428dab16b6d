// One-off location messages: the current location, check-in, check-out and the SOS. All take
// one fix (or a recent one), name the place, and post an ordinary message with a card.
import { toast } from '../core/ui.js';
import { oneOffMsg, sosSentText } from './rules.js';
import { LME } from './state.js';
import { fixFailText, locNow, locPerm, BLOCKED } from './position.js';
import { placeAt } from './places.js';
import { placeNameWithin } from './geocode.js';
import { webMapLink } from './settings.js';
import { locShareOf, locStart } from './share.js';

const RECENT_MS = 120000;
const NAME_WAIT_MS = 2500;
const SOS_SHARE_MS = 3600 * 1000;

/** A fix for a message: a fresh one, else my last position when younger than two minutes. */
async function fixForMessage() {
  try {
    return { pos: await locNow({ timeout: 20000, maxAge: 20000 }), err: null };
  } catch (err) {
    if (LME && Date.now() - LME.ts < RECENT_MS) return { pos: LME, err: null };
    return { pos: null, err };
  }
}

/** The place's name: a saved place of the chat, else the looked-up street (waiting at most 2.5 s). */
async function nameFor(room, pos) {
  if (!pos) return '';
  const place = placeAt(room, pos);
  if (place) return place.name;
  return placeNameWithin(pos, NAME_WAIT_MS);
}

/**
 * Sends one location message of a type: "loc", "checkin", "checkout" or "sos". Gives the
 * message or null. An SOS goes out even without a position (location refused or not found):
 * it says so, and no live share starts that would have nothing to show.
 */
export async function locSendOnce(room, type) {
  if (!room) return null;
  const sos = type === 'sos';
  const allowed = locPerm();
  if (!allowed && !sos) {
    toast(BLOCKED);
    return null;
  }
  if (sos) toast('Sending SOS…');
  const { pos, err } = allowed ? await fixForMessage() : { pos: null, err: { code: 1 } };
  if (!pos) {
    toast(fixFailText(err));
    if (!sos && type !== 'checkout') return null;
  }
  const name = await nameFor(room, pos);
  const { text, card } = oneOffMsg(type, pos, name, pos ? webMapLink(pos.lat, pos.lng) : '');
  const m = room.sendMsg(card ? { text, card } : { text });
  if (sos) {
    if (pos && !locShareOf(room)) locStart(room, SOS_SHARE_MS);
    toast(sosSentText(room.chat.name, !!pos));
  }
  return m;
}

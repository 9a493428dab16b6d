// Connect with a code: the timers both sides keep, the texts they show, and the checks every
// object from the code channel passes before it counts. Anyone who knows the code can write
// on the channel, so nothing is taken on trust: a request must carry a usable key, an answer
// must be addressed to us and open with the pairwise key. Pure: no DOM, no page state.
import { safeColor } from '../core/format.js';
import { ekShape } from './ek-crypto.js';
import { clockText } from './pair-code.js';

/** The joining side knocks this often until its attempt ends. */
export const KNOCK_EVERY_MS = 4000;
/** The joining side gives up when nobody has answered its knocking by then… */
export const UNHEARD_MS = 45000;
/** …and when the code's owner has not decided by then. */
export const NO_ANSWER_MS = 3 * 60 * 1000;
/** The acceptance goes out at these times after "Accept": the relays only reach who is connected. */
export const ANSWER_AT_MS = [0, 2500, 6000];
/** The inviting side's channel stays open this long after "Accept". */
export const CLOSE_AFTER_MS = 9000;
/** The countdown line is redrawn this often. */
export const TICK_MS = 1000;

export const NAME_MAX = 40;
export const ID_MAX = 40;
export const DEFAULT_FRIEND = 'Friend';

export const HOST_TEXTS = {
  title: 'Connect with a code',
  intro: 'Tell this code to your friend (phone call, SMS, any app). They type it in their Velquin. You will be asked to accept.',
  connecting: 'Connecting…',
  waiting: 'Waiting for your friend to type the code…',
  expired: 'The code expired. Make a new one.',
  copied: 'Code copied',
  copyRefused: 'Select the code to copy it',
  declined: 'Declined',
};

export const JOIN_TEXTS = {
  title: 'Enter a friend’s code',
  intro: ['Your friend opens New chat → ', '“Connect with a code”', ' and tells you the code.'],
  tooShort: 'The code has 12 letters and numbers',
  looking: 'Looking for your friend…',
  knocking: 'Looking for your friend’s phone… (they keep the code on screen)',
  seen: 'Your friend’s phone got your request. Waiting for them to accept…',
  declined: 'Your friend declined.',
  unheard: 'No phone is waiting with this code. Check the code, or ask your friend for a new one.',
  noAnswer: 'No answer. Check the code, and that your friend still has it open.',
};

/** "Code works once, for m:ss more." */
export const countdownText = (msLeft) => 'Code works once, for ' + clockText(msLeft) + ' more.';

/** The share sheet's text for a formatted code. */
export const shareText = (formatted) =>
  'Open Velquin → Join (QR button) → “I have a code from a friend” and type: ' + formatted;

export const askTitle = (name) => 'Connect with ' + name + '?';
export const askText = (name) =>
  name + ' typed your code and wants to start a velquin chat with you. Accept only if you know this person.';
export const readyText = (name) => 'Velquin chat with ' + name + ' is ready';

const text = (v, n) => (typeof v === 'string' ? v.slice(0, n) : '');
const isObj = (o) => !!o && typeof o === 'object' && !Array.isArray(o);

/** Who a join request "pj" comes from: { id, name, color, ek }, or null when it does not count. */
export function readJoin(o, myId) {
  if (!isObj(o) || o.t !== 'pj') return null;
  const id = text(o.id, ID_MAX);
  if (!id || id === myId || !ekShape(o.ek)) return null;
  return { id, name: text(o.name, NAME_MAX).trim() || DEFAULT_FRIEND, color: safeColor(o.color), ek: o.ek };
}

/**
 * An answer to our join request, or null when it is not one for us: { kind: "ps" } (seen),
 * { kind: "pn" } (declined) or { kind: "pa", id, name, color, ek, box } (accepted; the box
 * still has to open).
 */
export function readAnswer(o, myId) {
  if (!isObj(o) || !myId || o.to !== myId) return null;
  if (o.t === 'ps' || o.t === 'pn') return { kind: o.t };
  if (o.t !== 'pa') return null;
  const id = text(o.id, ID_MAX);
  if (!id || id === myId || !ekShape(o.ek) || typeof o.iv !== 'string' || typeof o.c !== 'string') return null;
  return {
    kind: 'pa', id, name: text(o.name, NAME_MAX).trim() || DEFAULT_FRIEND, color: safeColor(o.color), ek: o.ek,
    box: { iv: o.iv, c: o.c },
  };
}

/**
 * The joining side's time-out, if one has come: the text it ends with, or "" while it may
 * still wait. `startedAt` is when "Connect" was pressed; `heard` whether any answer came.
 */
export function joinTimeout(now, startedAt, heard) {
  const waited = now - startedAt;
  if (!heard && waited >= UNHEARD_MS) return JOIN_TEXTS.unheard;
  if (waited >= NO_ANSWER_MS) return JOIN_TEXTS.noAnswer;
  return '';
}

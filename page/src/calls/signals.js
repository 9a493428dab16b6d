// Reading received call signals: every field is cut to its size and checked for its type
// before the engine looks at it. Pure: no DOM, so `node --test` imports it.
import { COLORS } from '../core/constants.js';
import { clip } from '../core/format.js';

export const SDP_MAX = 80000;
const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;
/** The reactions that may fly over the call screen. */
export const CALL_REACTIONS = Object.freeze(['👍', '❤️', '😂', '😮', '😢', '🙏']);

/** The signal's routing fields, or null when it lacks a sender or a call id. */
export function readSignal(o) {
  if (!o || typeof o !== 'object') return null;
  const from = clip(typeof o.from === 'string' ? o.from : '', 40);
  const cid = clip(typeof o.cid === 'string' ? o.cid : '', 30);
  const k = clip(typeof o.k === 'string' ? o.k : '', 10);
  if (!from || !cid || !k) return null;
  const to = typeof o.to === 'string' ? clip(o.to, 40) : '';
  return { k, cid, from, to, c3: o.c3 === 1 || o.c3 === true };
}

/** A peer's shown colour: the given one, else the member's known one, when it is "#" and six hex digits. */
export function peerColor(given, known) {
  const c = given || known;
  return typeof c === 'string' && HEX_COLOR.test(c) ? c : COLORS[5];
}

/** A peer's shown name: the given one cut to 40, else the member's known name, else "Guest". */
export function peerName(given, known) {
  return clip(typeof given === 'string' ? given : '', 40) || clip(known || '', 40) || 'Guest';
}

/** The session description of an offer or answer signal, or null when it is not of that type or too long. */
export function readSdp(sdp, type) {
  if (!sdp || typeof sdp !== 'object' || sdp.type !== type) return null;
  if (typeof sdp.sdp !== 'string' || sdp.sdp.length > SDP_MAX) return null;
  return { type, sdp: sdp.sdp };
}

/** A received ICE candidate reduced to the three fields the connection takes, or null. */
export function readCandidate(c) {
  if (!c || typeof c !== 'object' || typeof c.candidate !== 'string') return null;
  return {
    candidate: clip(c.candidate, 600),
    sdpMid: typeof c.sdpMid === 'string' ? clip(c.sdpMid, 20) : null,
    sdpMLineIndex: Number.isInteger(c.sdpMLineIndex) ? c.sdpMLineIndex : null,
  };
}

/** "m:ss" for a call time in seconds. */
export function callClock(sec) {
  const s = Math.max(0, Math.floor(sec));
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

/** The status line of a connected call: time, then the people or that we wait for others. */
export function statusLine(sec, nPeers) {
  const t = callClock(sec);
  if (nPeers >= 2) return t + ' · ' + (nPeers + 1) + ' people';
  if (nPeers === 0) return t + ' · waiting for others';
  return t;
}

/** Of two members, the one whose id sorts first (code-unit order) makes the offer. */
export const offersTo = (myId, otherId) => myId < otherId;

/** The note a call's history entry carries. */
export function callNote({ owner, connected, msg }) {
  if (connected) return '';
  if (!owner) return 'Not connected';
  if (msg === 'Line is busy') return 'Busy';
  if (msg === 'Call declined') return 'Declined';
  return 'No answer';
}

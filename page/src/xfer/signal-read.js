// Reading a received "fx" signal: every field cut to its size and checked for its type before
// the transfer looks at it. Pure: no DOM, so `node --test` imports it.
import { clip } from '../core/format.js';
import { readCandidate, readSdp } from '../calls/signals.js';

const text = (v, n) => (typeof v === 'string' ? clip(v, n) : '');

/**
 * The signal's fields, or null without a sender or a transfer id. A "get" carries `fid`
 * ('' when missing), an offer or answer `sdp` (null unless valid), an "ice" `cand` (null
 * unless valid).
 */
export function readFx(o) {
  if (!o || typeof o !== 'object') return null;
  const from = text(o.from, 40);
  const sid = text(o.sid, 20);
  if (!from || !sid) return null;
  const s = { k: text(o.k, 10), sid, from, to: text(o.to, 40) };
  if (s.k === 'get') s.fid = text(o.fid, 20);
  else if (s.k === 'offer' || s.k === 'answer') s.sdp = readSdp(o.sdp, s.k);
  else if (s.k === 'ice') s.cand = readCandidate(o.cand);
  return s;
}

// The sending side, started by a receiver's "get": finds the file, opens a data channel to
// that receiver and offers the connection. One transfer per "get"; a sender serves any
// number of receivers at once.
import { deps } from '../relay/room-deps.js';
import { LOW_WATER, TX } from './limits.js';
import { closeXfer, fxFail } from './end.js';
import { setTx } from './paint.js';
import { makePeer, sendOffer } from './peer.js';
import { fxPump } from './pump.js';
import { sendFx } from './signal-send.js';
import { forget, isLive, known, xfers } from './state.js';
import { startWatch } from './watch.js';

const keptKey = (room, m) => room.chat.secret + '|' + m.mid;

/**
 * The file this device can serve under `fid` in this room: its offer, else the own message
 * with that id and its bytes or its kept copy. A file of another chat is never served here.
 */
export async function findOffer(room, fid) {
  const held = deps.offers.get(fid);
  if (held && held.room === room && held.blob) return held;
  if (!fid) return null;
  const m = room.msgs.find((x) => x.mine && x.att && x.att.p2p === fid);
  if (!m) return null;
  let blob = m.att.blob;
  if (!blob) {
    const kept = await room.env.idb.get(keptKey(room, m));
    blob = kept && kept.blob;
  }
  if (!blob || room.dead || room.byId.get(m.mid) !== m) return null;
  const offer = { blob, room, m };
  deps.offers.set(fid, offer);
  return offer;
}

/** A cleaned "get" signal `s` from another member. */
export async function fxServe(room, s) {
  if (known(s.sid)) return;
  const removed = room.chat.meta && room.chat.meta.removed;
  if (Array.isArray(removed) && removed.includes(s.from)) return;
  // held under its id at once, so a copy of the "get" arriving during the look-up is ignored
  const x = {
    sid: s.sid, dir: 'out', room, m: null, peer: s.from, size: 0, pc: null, pend: [], dc: null,
    last: Date.now(), watch: null, ui: 0,
    blob: null, sent: 0, gotAnswer: false,
  };
  xfers.set(x.sid, x);
  let offer = null;
  try {
    offer = await findOffer(room, s.fid);
  } catch {
    offer = null;
  }
  if (!isLive(x)) return;
  if (!offer) {
    forget(x);
    sendFx(room, x.sid, x.peer, 'gone');
    return;
  }
  // a receiver asks again after giving up: the transfer it gave up on goes
  for (const old of [...xfers.values()]) {
    if (old !== x && old.dir === 'out' && old.m === offer.m && old.peer === x.peer) fxFail(old, TX.stopped, true);
  }
  Object.assign(x, { m: offer.m, blob: offer.blob, size: offer.blob.size });
  setTx(x, TX.connecting, true);
  let dc;
  try {
    dc = makePeer(x).createDataChannel('file', { ordered: true });
  } catch {
    fxFail(x, TX.stopped);
    return;
  }
  dc.binaryType = 'arraybuffer';
  dc.bufferedAmountLowThreshold = LOW_WATER;
  x.dc = dc;
  dc.onopen = () => {
    if (isLive(x)) fxPump(x);
  };
  dc.onmessage = (e) => {
    if (!isLive(x) || e.data !== 'done') return;
    closeXfer(x);
    setTx(x, TX.delivered, true);
  };
  dc.onclose = () => {
    if (isLive(x)) fxFail(x, TX.stopped);
  };
  startWatch(x);
  await sendOffer(x);
}

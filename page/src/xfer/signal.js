// Every received "fx" signal: routed to its transfer after the checks that keep strangers
// and other chats out of it.
import { readFx } from './signal-read.js';
import { TEXT, TX } from './limits.js';
import { fxFail } from './end.js';
import { acceptAnswer, acceptOffer, addCandidate } from './peer.js';
import { fxServe } from './serve.js';
import { known, life, xfers } from './state.js';

export function fxSignal(room, o) {
  const s = readFx(o);
  if (!s || !room || !room.env) return;
  const me = room.env.me();
  if (!me || s.from === me.id || s.to !== me.id) return;
  const x = xfers.get(s.sid);
  if (s.k === 'get') {
    // a second "get" with the same id is a copy: one transfer per id
    if (!known(s.sid)) fxServe(room, s).catch(() => {});
    return;
  }
  if (!x || x.room !== room || x.peer !== s.from) return;
  life(x);
  if (s.k === 'offer') {
    if (x.dir === 'in' && !x.gotOffer && s.sdp) acceptOffer(x, s.sdp);
  } else if (s.k === 'answer') {
    if (x.dir === 'out' && !x.gotAnswer && x.pc && s.sdp) acceptAnswer(x, s.sdp);
  } else if (s.k === 'ice') {
    if (s.cand && x.pc) addCandidate(x, s.cand);
  } else if (s.k === 'gone') {
    if (x.dir === 'in') fxFail(x, TEXT.gone, true);
  } else if (s.k === 'stop') {
    fxFail(x, x.dir === 'in' ? TEXT.senderStopped : TX.stopped, true);
  }
}

// The peer connection of a transfer and the offer/answer exchange over the chat's relay.
// Every await re-checks that the transfer is still going on.
import { ICE } from '../core/constants.js';
import { PEND_MAX, TEXT, TX } from './limits.js';
import { fxFail } from './end.js';
import { sendFx } from './signal-send.js';
import { isLive } from './state.js';

export const hasRtc = () => typeof RTCPeerConnection === 'function';

export function makePeer(x) {
  const pc = new RTCPeerConnection(ICE);
  x.pc = pc;
  pc.onicecandidate = (e) => {
    if (e.candidate && isLive(x)) sendFx(x.room, x.sid, x.peer, 'ice', { cand: e.candidate.toJSON() });
  };
  const onState = () => {
    if (!isLive(x)) return;
    if (pc.connectionState === 'failed' || pc.iceConnectionState === 'failed') {
      fxFail(x, x.dir === 'in' ? TEXT.netFailed : TX.stopped);
    }
  };
  pc.onconnectionstatechange = onState;
  pc.oniceconnectionstatechange = onState;
  return pc;
}

/** A received candidate: added at once when the remote description is set, else held. */
export function addCandidate(x, cand) {
  if (x.pc.remoteDescription) x.pc.addIceCandidate(cand).catch(() => {});
  else if (x.pend.length < PEND_MAX) x.pend.push(cand);
}

async function addPending(x) {
  while (x.pend.length && isLive(x)) {
    try {
      await x.pc.addIceCandidate(x.pend.shift());
    } catch {
      // one bad candidate does not spoil the others
    }
  }
}

/** Receiver: the sender's offer, accepted once; answers it. */
export async function acceptOffer(x, sdp) {
  x.gotOffer = true;
  try {
    await x.pc.setRemoteDescription(sdp);
    if (!isLive(x)) return;
    await addPending(x);
    if (!isLive(x)) return;
    const answer = await x.pc.createAnswer();
    if (!isLive(x)) return;
    await x.pc.setLocalDescription(answer);
    if (!isLive(x)) return;
    sendFx(x.room, x.sid, x.peer, 'answer', { sdp: { type: 'answer', sdp: x.pc.localDescription.sdp } });
  } catch {
    if (isLive(x)) fxFail(x, TEXT.noConnect);
  }
}

/** Sender: the receiver's answer, accepted once. */
export async function acceptAnswer(x, sdp) {
  x.gotAnswer = true;
  try {
    await x.pc.setRemoteDescription(sdp);
    if (isLive(x)) await addPending(x);
  } catch {
    if (isLive(x)) fxFail(x, TX.stopped);
  }
}

/** Sender: makes the offer and sends it. */
export async function sendOffer(x) {
  try {
    const offer = await x.pc.createOffer();
    if (!isLive(x)) return;
    await x.pc.setLocalDescription(offer);
    if (!isLive(x)) return;
    sendFx(x.room, x.sid, x.peer, 'offer', { sdp: { type: 'offer', sdp: x.pc.localDescription.sdp } });
  } catch {
    if (isLive(x)) fxFail(x, TX.stopped);
  }
}

// The peer connections of a call: every pair of people is connected directly, and of two
// people the one whose id sorts first makes the offer. Every asynchronous step checks that
// the call and the peer record are still the current ones before it acts, so late results of
// an ended call or a replaced peer fall away.
import { ICE } from '../core/constants.js';
import { me } from '../core/state.js';
import { toast } from '../core/ui.js';
import { clip } from '../core/format.js';
import { dlog } from '../core/log.js';
import { screen } from './api.js';
import { cs, C3PEERS } from './state.js';
import { peerColor, peerName, readCandidate, readSdp, statusLine } from './signals.js';
import { tuneSdp } from './sdp-tune.js';
import { tuneSenders } from './senders.js';
import { audioHint } from './quality.js';
import { startStats } from './call-stats.js';
import { ringStop } from './ring-tone.js';
import { c3VidTx, watchVideoFrames } from './video-line.js';

const GRACE_MS = 15000; // a disconnected peer gets this long to come back
const EMPTY_END_MS = 1500;
const RETUNE_AGAIN_MS = 2500;
const EARLY_IDS_MAX = 32; // candidates waiting for peers that do not exist yet
const EARLY_PER_ID_MAX = 100;

let hooks = { send: () => false, end: () => {} };
/** The engine's ways to send a signal for the current call and to end it. */
export function meshUses(h) {
  hooks = h;
}

const current = (c, id, p) => cs.call === c && c.peers.get(id) === p;
const isUp = (p) => {
  const s = p.pc.connectionState || p.pc.iceConnectionState;
  return s === 'connected' || s === 'completed';
};
export const anyPeerUp = (c) => [...c.peers.values()].some(isUp);

/** Bitrate and frame-rate limits on every connection, for the number of peers now. */
export function retune(c) {
  for (const p of c.peers.values()) tuneSenders(p.pc, c.peers.size).catch(() => {});
}

function tickStatus(c) {
  if (cs.call !== c) return;
  screen.setStatus(c, statusLine((Date.now() - c.t0) / 1000, c.peers.size));
}

export function mkPeer(c, id, name, color) {
  const known = c.room.members.get(id);
  const p = {
    id,
    name: peerName(name, known && known.name),
    color: peerColor(color, known && known.color),
    pc: new RTCPeerConnection(ICE),
    pending: c.early.get(id) || [],
    offered: false,
    connected: false,
    camOff: false,
    tile: null,
    v: null,
    au: null,
    rs: null,
    disc: null,
  };
  c.early.delete(id);
  c.peers.set(id, p);
  screen.makeTile(c, p);
  screen.setWaiting(c, p, true);
  screen.layoutGrid(c);

  for (const t of c.local.getTracks()) {
    // while the screen is shared, a newcomer gets the shared screen on the video line
    const track = t.kind === 'video' && c.scr ? c.scr : t;
    if (track.kind === 'audio') track.contentHint = audioHint();
    else if (track !== c.scr) track.contentHint = 'motion';
    p.pc.addTrack(track, c.local);
  }
  if (c.video && !c.local.getVideoTracks().length) p.pc.addTransceiver('video', { direction: 'recvonly' });

  p.pc.onicecandidate = (e) => {
    if (e.candidate && current(c, id, p)) hooks.send('ice', { to: id, cand: e.candidate.toJSON() });
  };
  p.pc.ontrack = (e) => {
    if (!current(c, id, p)) return;
    const t = e.track;
    if (t.kind === 'audio') {
      // only audio tracks reach the audio element, never the video line's stream
      p.au.srcObject = new MediaStream([t]);
      p.au.play().catch(() => {});
    } else if (t.kind === 'video') {
      if (!p.rs) p.rs = new MediaStream();
      for (const old of p.rs.getVideoTracks()) p.rs.removeTrack(old);
      p.rs.addTrack(t);
      p.v.srcObject = p.rs;
      p.v.play().catch(() => {});
      watchVideoFrames(c, p, t);
    }
  };
  const onState = () => connectionChanged(c, id, p);
  p.pc.onconnectionstatechange = onState;
  p.pc.oniceconnectionstatechange = onState;
  return p;
}

function connectionChanged(c, id, p) {
  if (!current(c, id, p)) return;
  const s = p.pc.connectionState || p.pc.iceConnectionState;
  if (s === 'connected' || s === 'completed') {
    clearTimeout(p.disc);
    p.disc = null;
    screen.setWaiting(c, p, false);
    if (!p.connected) {
      p.connected = true;
      ringStop();
      clearTimeout(c.ringTimeout);
    }
    if (!c.everConnected) {
      c.everConnected = true;
      c.t0 = Date.now();
      c.tick = setInterval(() => tickStatus(c), 500);
      tickStatus(c);
      startStats(c);
    }
    retune(c);
    setTimeout(() => cs.call === c && retune(c), RETUNE_AGAIN_MS);
  } else if (s === 'disconnected') {
    screen.setWaiting(c, p, true);
    try {
      p.pc.restartIce();
    } catch {
      // an older browser restarts on its own or not at all
    }
    if (!p.disc) {
      p.disc = setTimeout(() => {
        p.disc = null;
        if (current(c, id, p) && !isUp(p)) dropPeer(c, id, p.name + ' lost connection');
      }, GRACE_MS);
    }
  } else if (s === 'failed') {
    dropPeer(c, id, 'Could not connect to ' + p.name);
  }
}

// Closes the connection and forgets the peer, without the consequences for the call.
function forgetPeer(c, id) {
  const p = c.peers.get(id);
  if (!p) return null;
  clearTimeout(p.disc);
  try {
    p.pc.close();
  } catch {
    // already closed
  }
  screen.removeTile(c, p);
  c.peers.delete(id);
  return p;
}

export function dropPeer(c, id, msg) {
  if (!forgetPeer(c, id)) return;
  screen.recNoteSet(c, id, false);
  screen.layoutGrid(c);
  if (msg) toast(msg);
  if (c.peers.size === 0 && c.everConnected) {
    setTimeout(() => {
      if (cs.call === c && c.peers.size === 0) hooks.end(true, 'Everyone left the call');
    }, EMPTY_END_MS);
  } else {
    retune(c);
  }
}

/** Closes every connection of an ending call. */
export function closeAll(c) {
  for (const id of [...c.peers.keys()]) forgetPeer(c, id);
}

async function addPending(c, id, p) {
  while (p.pending.length) {
    const cand = p.pending.shift();
    try {
      await p.pc.addIceCandidate(cand);
    } catch {
      // one bad candidate does not spoil the others
    }
    if (!current(c, id, p)) return;
  }
}

export async function offerTo(c, id, name, color) {
  const p = c.peers.get(id) || mkPeer(c, id, name, color);
  if (p.offered) return;
  p.offered = true;
  try {
    if (C3PEERS.has(id)) c3VidTx(p.pc, true);
    const offer = await p.pc.createOffer();
    if (!current(c, id, p)) return;
    await p.pc.setLocalDescription({ type: 'offer', sdp: tuneSdp(offer.sdp) });
    if (!current(c, id, p)) return;
    hooks.send('offer', {
      to: id, name: me.name, color: me.color, video: c.video, sdp: { type: 'offer', sdp: p.pc.localDescription.sdp },
    });
  } catch (e) {
    dlog('err', 'offer: ' + (e && e.message));
    if (current(c, id, p)) dropPeer(c, id, 'Could not connect to ' + p.name);
  }
}

export async function onOffer(c, id, o, c3) {
  const sdp = readSdp(o.sdp, 'offer');
  if (!sdp) return;
  let p = c.peers.get(id);
  if (p && p.offered && !p.pc.remoteDescription) {
    // both offered at once: the smaller id's offer stands
    if (me.id < id) return;
    const old = forgetPeer(c, id);
    // their candidates so far belong to the connection they keep
    c.early.set(id, old.pending);
    p = null;
  }
  if (p && p.pc.remoteDescription) return;
  if (!p) p = mkPeer(c, id, o.name, o.color);
  try {
    await p.pc.setRemoteDescription(sdp);
    if (!current(c, id, p)) return;
    await addPending(c, id, p);
    if (!current(c, id, p)) return;
    if (c3) c3VidTx(p.pc, false);
    const answer = await p.pc.createAnswer();
    if (!current(c, id, p)) return;
    await p.pc.setLocalDescription({ type: 'answer', sdp: tuneSdp(answer.sdp) });
    if (!current(c, id, p)) return;
    hooks.send('answer', { to: id, sdp: { type: 'answer', sdp: p.pc.localDescription.sdp } });
  } catch (e) {
    dlog('err', 'answer: ' + (e && e.message));
    if (current(c, id, p)) dropPeer(c, id, 'Could not connect to ' + p.name);
  }
}

export async function onAnswer(c, id, o) {
  const p = c.peers.get(id);
  if (!p || !p.offered || p.pc.remoteDescription) return;
  const sdp = readSdp(o.sdp, 'answer');
  if (!sdp) return;
  try {
    await p.pc.setRemoteDescription(sdp);
    if (current(c, id, p)) await addPending(c, id, p);
  } catch (e) {
    dlog('err', 'answer in: ' + (e && e.message));
    if (current(c, id, p)) dropPeer(c, id, 'Could not connect to ' + p.name);
  }
}

export function onIce(c, id, o) {
  const cand = readCandidate(o.cand);
  if (!cand) return;
  const p = c.peers.get(id);
  if (!p) {
    const list = c.early.get(id) || (c.early.size < EARLY_IDS_MAX ? [] : null);
    if (!list || list.length >= EARLY_PER_ID_MAX) return;
    list.push(cand);
    c.early.set(id, list);
  } else if (p.pc.remoteDescription && !p.pending.length) {
    p.pc.addIceCandidate(cand).catch(() => {});
  } else {
    p.pending.push(cand);
  }
}

/** Somebody joined (or answered) my call. */
export function onJoin(c, id, o) {
  if (c.peers.has(id)) return;
  if (c.owner && !c.everConnected) {
    ringStop();
    screen.setStatus(c, 'Connecting…');
  }
  toast((clip(typeof o.name === 'string' ? o.name : '', 40) || 'Someone') + ' joined the call');
  if (me.id < id) offerTo(c, id, o.name, o.color);
  else hooks.send('here', { to: id, name: me.name, color: me.color });
}

/** Somebody already in the call tells me, the newcomer, to expect an offer, unless I am the one to offer. */
export function onHere(c, id, o) {
  if (!c.peers.has(id) && me.id < id) offerTo(c, id, o.name, o.color);
}

// The video line: a call keeps a video transceiver that can send on every connection, so an
// audio call can become a video call (or share the screen) by putting a track on the sender,
// without negotiating again. Also the camera, microphone and screen-sharing buttons.
import { h } from '../core/dom.js';
import { DESK, IN_APP } from '../core/env.js';
import { me } from '../core/state.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { screen } from './api.js';
import { cs, camTrack, micTrack } from './state.js';
import { videoConstraints } from './quality.js';

let send = () => false;
let retuneAll = () => {};
/** The engine's way to send a signal for the current call, and to re-tune every connection. */
export function videoUses(sendFn, retuneFn) {
  send = sendFn;
  retuneAll = retuneFn;
}

const isVideo = (t) => t.receiver && t.receiver.track && t.receiver.track.kind === 'video';
const sends = (t) => t.direction === 'sendrecv' || t.direction === 'sendonly';

/** Makes every receive-only video line without a track sendable; with `add`, adds one when there is none. */
export function c3VidTx(pc, add) {
  const lines = pc.getTransceivers().filter((t) => isVideo(t) && !t.stopped);
  for (const t of lines) {
    if (!t.sender.track && t.direction === 'recvonly') t.direction = 'sendrecv';
  }
  if (add && !lines.length) pc.addTransceiver('video', { direction: 'sendrecv' });
}

/** The sender of the connection's sending video line, or null. */
export function videoSender(pc) {
  const t = pc.getTransceivers().find((x) => isVideo(x) && !x.stopped && sends(x));
  return t ? t.sender : null;
}

const allCanSendVideo = (c) => [...c.peers.values()].every((p) => videoSender(p.pc));

function putOnVideoLines(c, track) {
  for (const p of c.peers.values()) {
    const s = videoSender(p.pc);
    if (s) s.replaceTrack(track).catch(() => {});
  }
}

const whoName = (c) => (c.peers.size === 1 ? [...c.peers.values()][0].name : c.room.chat.name);

/** A peer's video track shows the video look only once real frames arrive, never for an empty line. */
export function watchVideoFrames(c, p, track) {
  const check = () => {
    if (cs.call !== c || c.peers.get(p.id) !== p) return;
    if (track.readyState === 'live' && !track.muted && p.v.videoWidth > 0 && !c.videoShown) {
      c.video = true;
      c.videoShown = true;
      screen.setVideoLook(c, true);
    }
  };
  track.addEventListener('unmute', check);
  p.v.addEventListener('resize', check);
  p.v.addEventListener('loadeddata', check);
  check();
}

export async function c3CamOn(c, quiet) {
  if (!allCanSendVideo(c)) {
    toast('Video is not available in this call. Ask ' + whoName(c) + ' to update Velquin, then call again.');
    return;
  }
  let track;
  try {
    const s = await navigator.mediaDevices.getUserMedia({ video: videoConstraints('user') });
    track = s.getVideoTracks()[0];
  } catch {
    track = null;
  }
  if (!track) {
    toast('Camera not available. Allow the camera for Velquin and try again.');
    return;
  }
  if (cs.call !== c) {
    track.stop();
    return;
  }
  track.contentHint = 'motion';
  c.face = 'user';
  c.local.addTrack(track);
  if (!c.scr) putOnVideoLines(c, track);
  retuneAll(c);
  c.video = true;
  screen.setVideoLook(c, true);
  screen.refreshSelf(c);
  screen.hideVreq(c);
  send('cam', { on: true });
  if (!quiet) send('vreq', { name: me.name });
}

/** Turns the camera on in an audio call; asks first unless quiet. */
export function camOn(quiet) {
  const c = cs.call;
  if (!c || camTrack(c)) return;
  if (quiet) {
    c3CamOn(c, true);
    return;
  }
  openModal('Switch to video call?', h('p', { text: 'Your camera turns on and ' + whoName(c) + ' can see you. They can turn on their camera too.' }), [
    btn('Cancel', closeModal, 'ghost'),
    btn('Switch', () => {
      closeModal();
      if (cs.call === c) c3CamOn(c, false);
    }),
  ]);
}

export function toggleMute() {
  const mic = micTrack(cs.call);
  if (!mic) return false;
  mic.enabled = !mic.enabled;
  return mic.enabled;
}

export function toggleCam() {
  const c = cs.call;
  const cam = camTrack(c);
  if (!cam) {
    if (c) camOn(false);
    return false;
  }
  cam.enabled = !cam.enabled;
  send('cam', { on: cam.enabled });
  screen.refreshSelf(c);
  return cam.enabled;
}

export async function flipCam() {
  const c = cs.call;
  const old = camTrack(c);
  if (!old) return;
  const face = c.face === 'user' ? 'environment' : 'user';
  // phones open one camera at a time: the old one stops first
  old.stop();
  c.local.removeTrack(old);
  let track = null;
  try {
    const s = await navigator.mediaDevices.getUserMedia({ video: videoConstraints(face) });
    track = s.getVideoTracks()[0] || null;
  } catch {
    track = null;
  }
  if (cs.call !== c) {
    if (track) track.stop();
    return;
  }
  if (!track) {
    toast('Could not switch camera');
    // back to the camera we had, so the call keeps a picture
    try {
      const s = await navigator.mediaDevices.getUserMedia({ video: videoConstraints(c.face) });
      track = s.getVideoTracks()[0] || null;
    } catch {
      track = null;
    }
    if (!track || cs.call !== c) return;
  } else {
    c.face = face;
  }
  track.contentHint = 'motion';
  c.local.addTrack(track);
  if (!c.scr) putOnVideoLines(c, track);
  screen.refreshSelf(c);
}

export const canShare = () =>
  !!(navigator.mediaDevices && navigator.mediaDevices.getDisplayMedia) && !(IN_APP && !DESK);

async function startShare(c) {
  if (!allCanSendVideo(c) || !c.peers.size) {
    toast('Screen sharing is not available in this call. The other person needs the newest Velquin.');
    return;
  }
  let track = null;
  try {
    const s = await navigator.mediaDevices.getDisplayMedia({ video: { frameRate: 15 }, audio: false });
    track = s.getVideoTracks()[0] || null;
  } catch {
    track = null;
  }
  if (!track) return;
  if (cs.call !== c || c.scr) {
    track.stop();
    return;
  }
  track.contentHint = 'detail';
  c.scr = track;
  putOnVideoLines(c, track);
  send('cam', { on: true });
  track.addEventListener('ended', () => {
    if (cs.call === c && c.scr === track) stopShare(c, false);
  });
  screen.refreshSelf(c);
  toast('You are sharing your screen');
}

/** Puts the camera (or nothing) back on the video lines; `quiet` when the call is ending. */
export function stopShare(c, quiet) {
  const t = c.scr;
  if (!t) return;
  c.scr = null;
  t.stop();
  if (quiet) return;
  const cam = camTrack(c);
  putOnVideoLines(c, cam);
  send('cam', { on: !!cam && cam.enabled });
  screen.refreshSelf(c);
  toast('Screen sharing stopped');
}

export function toggleShare() {
  const c = cs.call;
  if (!c) return;
  if (c.scr) stopShare(c, false);
  else startShare(c);
}

// What this person sends in a call: video resolution, frame rate and audio quality. The choice
// is kept on the device and applies to every call; the capture constraints are derived from it.
import { store } from '../core/store.js';
import { cs, micTrack } from './state.js';

/** Video resolutions; "auto" asks for 720p but lets the camera go up to 1080p at 30 fps. */
export const VRES = [
  { id: 'auto', label: 'Auto', w: 1280, h: 720, kbps: 2500 },
  { id: '480', label: '480p', w: 854, h: 480, kbps: 1000 },
  { id: '720', label: '720p HD', w: 1280, h: 720, kbps: 2500 },
  { id: '1080', label: '1080p Full HD', w: 1920, h: 1080, kbps: 5000 },
  { id: '1440', label: '1440p 2K', w: 2560, h: 1440, kbps: 9000 },
  { id: '2160', label: '2160p 4K', w: 3840, h: 2160, kbps: 16000 },
];

export const FPS_OPTS = [15, 24, 30, 60];

/** Audio qualities; `vp`: the browser's voice processing (echo, noise, gain). */
export const AQ = [
  { id: 'voice', label: 'Voice · 32 kbps', kbps: 32, stereo: false, vp: true },
  { id: 'hd', label: 'HD voice · 96 kbps', kbps: 96, stereo: false, vp: true },
  { id: 'hifi', label: 'Hi-Fi · 160 kbps', kbps: 160, stereo: true, vp: true },
  { id: 'studio', label: 'Studio 4K · 256 kbps stereo', kbps: 256, stereo: true, vp: false },
];

const DEFAULT_Q = { res: 'auto', fps: 30, aud: 'hd' };
const AUTO_MAX = { w: 1920, h: 1080, fps: 30 };

/** A stored choice made whole: each field not in its list takes its default. */
export function readQ(raw) {
  let v = raw;
  if (typeof v === 'string') {
    try {
      v = JSON.parse(v);
    } catch {
      v = null;
    }
  }
  const o = v && typeof v === 'object' ? v : {};
  return {
    res: VRES.some((r) => r.id === o.res) ? o.res : DEFAULT_Q.res,
    fps: FPS_OPTS.includes(o.fps) ? o.fps : DEFAULT_Q.fps,
    aud: AQ.some((a) => a.id === o.aud) ? o.aud : DEFAULT_Q.aud,
  };
}

/** The current choice; one object, changed in place so every importer sees the change. */
export const Q = readQ(store.get('vq.q', null));

export function saveQ() {
  store.set('vq.q', { res: Q.res, fps: Q.fps, aud: Q.aud });
}

export const resOf = (q = Q) => VRES.find((r) => r.id === q.res) || VRES[0];
export const audOf = (q = Q) => AQ.find((a) => a.id === q.aud) || AQ[1];

/** The video target in kbps: more for 60 fps, a little less at 24 fps or below. */
export function videoKbps(q = Q) {
  const f = q.fps >= 60 ? 1.6 : q.fps <= 24 ? 0.85 : 1;
  return Math.round(resOf(q).kbps * f);
}

/** Whether noise suppression and automatic gain may run (the in-call switch). */
export function ncOn() {
  return store.get('vq.nc', 1) !== 0;
}

export function audioConstraints(q = Q) {
  const a = audOf(q);
  const processing = a.vp && ncOn();
  return {
    echoCancellation: a.vp,
    noiseSuppression: processing,
    autoGainControl: processing,
    channelCount: { ideal: a.stereo ? 2 : 1 },
    sampleRate: { ideal: 48000 },
    sampleSize: { ideal: 16 },
  };
}

/** Camera constraints; `forApply`: for a running track, whose facing stays as it is. */
export function videoConstraints(facing = 'user', forApply = false, q = Q) {
  const r = resOf(q);
  const auto = r.id === 'auto';
  const v = {
    width: auto ? { ideal: r.w, max: AUTO_MAX.w } : { ideal: r.w },
    height: auto ? { ideal: r.h, max: AUTO_MAX.h } : { ideal: r.h },
    // an ideal above the maximum would only confuse the browser's choice
    frameRate: auto ? { ideal: Math.min(q.fps, AUTO_MAX.fps), max: AUTO_MAX.fps } : { ideal: q.fps },
  };
  if (!forApply) v.facingMode = { ideal: facing || 'user' };
  return v;
}

/** The microphone's content hint: music keeps the encoder from treating sound as speech. */
export function audioHint(q = Q) {
  return q.aud === 'studio' ? 'music' : 'speech';
}

// Reopening a microphone swaps tracks on the connections; the live-change module provides it.
let micReopener = null;
/** Sets the function that reopens the call's microphone with the current constraints: (c, mic). */
export function onMicReopen(fn) {
  micReopener = typeof fn === 'function' ? fn : null;
}

/** Turns noise suppression and automatic gain on or off, on the running microphone too. */
export async function setNc(on) {
  store.set('vq.nc', on ? 1 : 0);
  const c = cs.call;
  const mic = micTrack(c);
  if (!mic || mic.readyState !== 'live') return;
  const want = audioConstraints();
  try {
    await mic.applyConstraints(want);
  } catch {
    // checked below
  }
  // Chromium accepts new processing flags on a running microphone but keeps the old ones:
  // only a reopened microphone really changes.
  const s = mic.getSettings ? mic.getSettings() : {};
  if (typeof s.noiseSuppression === 'boolean' && s.noiseSuppression !== want.noiseSuppression && micReopener && cs.call === c) {
    await micReopener(c, mic);
  }
}

// Quality changes during a call: the choice is stored at once and applied to the running
// camera and microphone and to every connection shortly after the last change, so a row of
// quick taps reopens a device at most once.
import { toast } from '../core/ui.js';
import { screen } from './api.js';
import { refreshStats } from './call-stats.js';
import { Q, audOf, audioConstraints, audioHint, onMicReopen, readQ, resOf, saveQ, videoConstraints } from './quality.js';
import { tuneSenders } from './senders.js';
import { camTrack, cs, micTrack } from './state.js';

const APPLY_DELAY_MS = 350;
const RETUNE_MS = 1500;
const MAX_CHECK_H = 2160;
const SHORT_FACTOR = 0.9;

let applyTimer = null;
const listeners = new Set();

/** Runs `fn()` after every change of the choice (the quality panel repaints). */
export function onQChange(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** Changes one field of the choice (res, fps or aud); an unknown value leaves it as it was. */
export function setQ(key, value) {
  if (!['res', 'fps', 'aud'].includes(key)) return;
  const next = readQ({ ...Q, [key]: value });
  if (next[key] !== value) return;
  Object.assign(Q, next);
  saveQ();
  for (const fn of listeners) {
    try {
      fn();
    } catch {
      // a broken listener must not stop the change
    }
  }
  clearTimeout(applyTimer);
  applyTimer = setTimeout(() => {
    applyTimer = null;
    applyQuality();
  }, APPLY_DELAY_MS);
}

/** Puts `neu` in place of `old` in the call's stream and on every sender that carries it. */
export async function swapTrack(c, old, neu) {
  if (c.local) {
    if (old) c.local.removeTrack(old);
    c.local.addTrack(neu);
  }
  const jobs = [];
  for (const p of c.peers.values()) {
    if (!p.pc) continue;
    for (const s of p.pc.getSenders()) {
      if (old && s.track === old) jobs.push(s.replaceTrack(neu).catch(() => {}));
    }
  }
  await Promise.all(jobs);
  if (old) old.stop();
  screen.refreshSelf(c);
}

const live = (c) => cs.call === c;

/** A new camera track with the chosen constraints; the old one is stopped when the camera cannot be opened twice. */
async function openCamera(c, old) {
  const ask = () => navigator.mediaDevices.getUserMedia({ video: videoConstraints(c.face || 'user') });
  try {
    return (await ask()).getVideoTracks()[0] || null;
  } catch {
    // many cameras allow one user only: free it and try again
  }
  old.stop();
  try {
    return (await ask()).getVideoTracks()[0] || null;
  } catch {
    try {
      // at least the camera back, whatever it gives
      return (await navigator.mediaDevices.getUserMedia({ video: { facingMode: { ideal: c.face || 'user' } } })).getVideoTracks()[0] || null;
    } catch {
      return null;
    }
  }
}

async function applyCamera(c) {
  const cam = camTrack(c);
  // a shared screen is not a camera: it keeps its own size
  if (!cam || cam.readyState !== 'live' || cam === c.scr) return;
  try {
    await cam.applyConstraints(videoConstraints(c.face || 'user', true));
  } catch {
    // not every camera takes every constraint: the height check below decides
  }
  if (!live(c) || Q.res === 'auto') return;
  const want = Math.min(resOf().h, MAX_CHECK_H);
  const got = (cam.getSettings && cam.getSettings().height) || 0;
  if (got >= want * SHORT_FACTOR) return;
  const enabled = cam.enabled;
  const neu = await openCamera(c, cam);
  if (!live(c)) {
    if (neu) neu.stop();
    return;
  }
  if (!neu) {
    toast('Camera could not change quality');
    return;
  }
  neu.enabled = enabled;
  neu.contentHint = 'motion';
  await swapTrack(c, cam, neu);
}

/** The channel count the microphone can give at most; 1 when it cannot tell. */
function maxChannels(track) {
  try {
    const cap = track.getCapabilities && track.getCapabilities().channelCount;
    return cap && cap.max ? cap.max : 1;
  } catch {
    return 1;
  }
}

/** Whether a microphone track runs with the wanted processing (where the browser tells). */
function fitsAudio(track, want) {
  const s = track.getSettings ? track.getSettings() : {};
  const same = (k) => typeof s[k] !== 'boolean' || s[k] === want[k];
  return same('echoCancellation') && same('noiseSuppression') && same('autoGainControl');
}

async function openMic(constraints) {
  return (await navigator.mediaDevices.getUserMedia({ audio: constraints })).getAudioTracks()[0] || null;
}

/** Opens the microphone again with the current constraints and puts it in place of `mic`. */
async function reopenMic(c, mic) {
  const enabled = mic.enabled;
  const want = audioConstraints();
  let neu = null;
  try {
    neu = await openMic(want);
  } catch {
    return false; // the running microphone stays
  }
  if (neu && !fitsAudio(neu, want) && live(c)) {
    // With the old track still open, Chromium may hand out a track whose processing is not the
    // one asked for: free the microphone and ask once more.
    neu.stop();
    mic.stop();
    try {
      neu = await openMic(want);
    } catch {
      try {
        neu = await openMic(true);
      } catch {
        neu = null;
      }
    }
  }
  if (!neu) return false;
  if (!live(c)) {
    neu.stop();
    return false;
  }
  neu.enabled = enabled;
  neu.contentHint = audioHint();
  await swapTrack(c, mic, neu);
  return true;
}

onMicReopen(reopenMic);

async function applyMic(c) {
  const mic = micTrack(c);
  if (!mic || mic.readyState !== 'live') return;
  const a = audOf();
  try {
    await mic.applyConstraints(audioConstraints());
  } catch {
    // compared below; the microphone is reopened when it differs
  }
  if (!live(c)) return;
  const s = mic.getSettings ? mic.getSettings() : {};
  const wantCh = a.stereo ? Math.min(2, maxChannels(mic)) : 1;
  const chOff = typeof s.channelCount === 'number' && s.channelCount !== wantCh;
  const ecOff = typeof s.echoCancellation === 'boolean' && s.echoCancellation !== a.vp;
  if ((chOff || ecOff) && (await reopenMic(c, mic))) return;
  mic.contentHint = audioHint();
}

function retuneAll(c) {
  const n = c.peers.size;
  return Promise.all([...c.peers.values()].map((p) => (p.pc ? tuneSenders(p.pc, n) : null)));
}

/** Applies the choice to the current call: devices, content hint, sender limits, read-out. */
export async function applyQuality() {
  const c = cs.call;
  if (!c) return;
  await applyCamera(c);
  if (!live(c)) return;
  await applyMic(c);
  if (!live(c)) return;
  await retuneAll(c);
  // the encoder settles on the new limits only after a moment: tune once more
  setTimeout(() => {
    if (live(c)) retuneAll(c);
  }, RETUNE_MS);
  refreshStats(c);
}

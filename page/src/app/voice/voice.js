// Recording voice messages: the microphone, the recorder, the bar that replaces the composer
// row while recording, and the rules for what is sent. How a recording is started and ended
// (click, or holding a finger) is voice-hold.js. A recording keeps the chat it began in.
//
// A recording stops by itself, and is sent, before its file grows past what the composer can
// send: after a time worked out from the bit rate, and in any case as soon as the pieces the
// recorder hands over every half second come near the byte limit. A script that runs before
// the bundle may set window.VQ_VOICE_MAX_BYTES to a smaller limit (read when a recording
// starts; the browser tests use it to reach the limit within seconds).
import { h, icEl } from '../../core/dom.js';
import { toast } from '../../core/ui.js';
import { fmtT } from '../../core/format.js';
import { hooks } from '../../core/hooks.js';
import { active } from '../../core/state.js';
import { sendFile, pickInput, sendLimit } from '../composer/files.js';
import { voicePlayer } from './player.js';
import {
  VOICE_BITS, VOICE_MIN_SEC, pickVoiceType, baseType, voiceFileName, voiceDur, meterPct, voiceByteLimit, voiceMaxSec, sizeReached,
} from './rules.js';
import '../timeline/icons.js';

export { voicePlayer };

const PIECE_MS = 500;
const CLOCK_MS = 250;
const METER_MS = 80;
export const HOLD_HINT = 'Hold to record, release to send';
const FULL = 'Maximum length reached';

// the recording: { room, stream, recorder, chunks, bytes, biggest, maxBytes, maxSec, type,
// start, stopAt, cancel, timers, done }
let rec = null;
let bar = null; // { el, clock, level, hint, row }

// ---------------------------------------------------------------- the recorder bar

/** The bar that replaces the composer row while recording. */
export function recorderBar() {
  if (bar) return bar.el;
  const clock = h('span', { class: 'rec-clock', role: 'timer', text: '0:00' });
  const level = h('span', { class: 'rec-level' });
  const hint = h('span', { class: 'rec-hint', text: '‹ Slide to cancel' });
  const el = h(
    'div',
    { class: 'rec-bar', hidden: true, role: 'group', 'aria-label': 'Recording a voice message' },
    h('button', { type: 'button', class: 'icon-btn rec-cancel', title: 'Cancel', 'aria-label': 'Cancel recording', onclick: () => stopVoice('cancel') }, icEl('trash', 22)),
    h('span', { class: 'rec-dot', 'aria-hidden': 'true' }),
    clock,
    h('span', { class: 'rec-meter', 'aria-hidden': 'true' }, level),
    hint,
    h('span', { class: 'rec-lock', 'aria-hidden': 'true' }, icEl('lock', 18), icEl('chevronUp', 16)),
    h('span', { class: 'rec-holdmic', 'aria-hidden': 'true' }, icEl('mic', 26)),
    h('button', { type: 'button', class: 'icon-btn accent rec-send', title: 'Send', 'aria-label': 'Send voice message', onclick: () => stopVoice('send') }, icEl('send', 22)),
  );
  bar = { el, clock, level, hint, row: null };
  return el;
}

/** The composer row that the bar stands in for. */
export function barReplaces(row) {
  recorderBar();
  bar.row = row;
}

function showBar(on, holding) {
  if (!bar) return;
  bar.el.hidden = !on;
  setHolding(on && holding);
  if (bar.row) bar.row.hidden = on;
  if (!on) {
    bar.clock.textContent = '0:00';
    bar.level.style.width = '0%';
    moveHint(0, 1);
  }
}

/** The holding style: the big microphone under the finger and the lock mark above it. */
export function setHolding(on) {
  if (bar) bar.el.classList.toggle('holding', !!on);
}

/** Moves and fades the "slide to cancel" hint with the finger. */
export function moveHint(shift, opacity) {
  if (!bar) return;
  bar.hint.style.transform = shift ? 'translateX(' + shift + 'px)' : '';
  bar.hint.style.opacity = opacity === 1 ? '' : String(opacity);
}

// ---------------------------------------------------------------- recording

export const recording = () => rec;

function release(r) {
  clearInterval(r.clockT);
  clearInterval(r.meterT);
  if (r.stream) for (const t of r.stream.getTracks()) t.stop();
  if (r.ctx) r.ctx.close().catch(() => {});
  r.stream = null;
  r.ctx = null;
}

function makeRecorder(stream) {
  const type = pickVoiceType((t) => MediaRecorder.isTypeSupported(t));
  try {
    return new MediaRecorder(stream, type ? { mimeType: type, audioBitsPerSecond: VOICE_BITS } : { audioBitsPerSecond: VOICE_BITS });
  } catch {
    try {
      return new MediaRecorder(stream);
    } catch {
      return null;
    }
  }
}

/**
 * Starts a recording in the open chat; `holding` shows the hold style. Gives the recording
 * once it runs, or null when nothing started (no chat, already recording, no microphone…).
 */
export async function startVoice({ holding = false } = {}) {
  const room = active;
  if (!room || rec) return null;
  const md = navigator.mediaDevices;
  if (!window.isSecureContext || !md || typeof md.getUserMedia !== 'function') {
    toast('Microphone needs an https page. Host this page on https.');
    return null;
  }
  if (typeof MediaRecorder !== 'function') {
    // the system's own recorder may answer the picker
    pickInput('audio/*', false, (f) => sendFile(room, f, f.name || 'voice-message', 'voice', 0));
    return null;
  }
  const maxBytes = voiceByteLimit(sendLimit(), window.VQ_VOICE_MAX_BYTES);
  const r = { room, chunks: [], bytes: 0, biggest: 0, maxBytes, cancel: false, done: false };
  rec = r;
  try {
    r.stream = await md.getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true } });
  } catch (e) {
    rec = null;
    const none = e && /NotFound|DevicesNotFound|Overconstrained/.test(e.name || '');
    toast(none ? 'No microphone found' : 'Allow the microphone in your browser settings');
    return null;
  }
  r.recorder = makeRecorder(r.stream);
  if (r.recorder) {
    r.recorder.ondataavailable = (e) => {
      if (e.data && e.data.size) took(r, e.data);
    };
    r.recorder.onstop = () => finish(r);
    try {
      r.recorder.start(PIECE_MS);
    } catch {
      r.recorder = null;
    }
  }
  if (!r.recorder) {
    release(r);
    rec = null;
    toast('Voice recording is not supported in this browser');
    return null;
  }
  r.type = baseType(r.recorder.mimeType) || 'audio/webm';
  // the default recorder may not keep to the bit rate asked for: it tells its own
  r.maxSec = voiceMaxSec(r.maxBytes, r.recorder.audioBitsPerSecond > 0 ? r.recorder.audioBitsPerSecond : VOICE_BITS);
  r.start = Date.now();
  showBar(true, holding);
  r.clockT = setInterval(() => tick(r), CLOCK_MS);
  startMeter(r);
  return r;
}

function tick(r) {
  if (rec !== r) return;
  const ms = Date.now() - r.start;
  bar.clock.textContent = fmtT(Math.min(ms / 1000, r.maxSec));
  if (ms >= r.maxSec * 1000) full(r);
}

// A piece from the recorder; the recording ends while the file still fits.
function took(r, piece) {
  r.chunks.push(piece);
  r.bytes += piece.size;
  r.biggest = Math.max(r.biggest, piece.size);
  if (!r.stopAt && sizeReached(r.bytes, r.biggest, r.maxBytes)) full(r);
}

function full(r) {
  if (rec !== r || r.stopAt) return;
  toast(FULL);
  stopVoice('send', r);
}

// The level meter is a nicety: without Web Audio the recording goes on without it.
function startMeter(r) {
  try {
    const Ctx = window.AudioContext || window.webkitAudioContext;
    r.ctx = new Ctx();
    const an = r.ctx.createAnalyser();
    an.fftSize = 256;
    r.ctx.createMediaStreamSource(r.stream).connect(an);
    const buf = new Uint8Array(an.fftSize);
    r.meterT = setInterval(() => {
      an.getByteTimeDomainData(buf);
      bar.level.style.width = meterPct(buf) + '%';
    }, METER_MS);
  } catch {
    clearInterval(r.meterT);
  }
}

/** Ends a recording (the running one by default): "send" sends it, anything else discards it. */
export function stopVoice(how, r = rec) {
  if (!r || r !== rec || !r.recorder || r.stopAt) return;
  r.cancel = how !== 'send';
  r.stopAt = Date.now();
  clearInterval(r.clockT);
  clearInterval(r.meterT);
  try {
    if (r.recorder.state !== 'inactive') r.recorder.stop();
    else finish(r);
  } catch {
    finish(r);
  }
}

function finish(r) {
  if (r.done) return;
  r.done = true;
  release(r);
  if (rec === r) rec = null;
  showBar(false);
  if (r.cancel) return;
  const sec = ((r.stopAt || Date.now()) - r.start) / 1000;
  if (sec < VOICE_MIN_SEC) {
    toast(HOLD_HINT);
    return;
  }
  const blob = new Blob(r.chunks, { type: r.type });
  if (!blob.size) {
    toast('Nothing was recorded');
    return;
  }
  sendFile(r.room, blob, voiceFileName(r.type), 'voice', voiceDur(sec));
}

hooks.startVoice = () => startVoice();
hooks.voicePlayer = voicePlayer;

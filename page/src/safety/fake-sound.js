// The fake call's sounds: the ringtone (an eight-note tune every 2.6 s) and, once answered,
// the caller: the user's own recording, played again after each pause, or a quiet synthetic
// voice that talks in phrases and waits as if for an answer. No audio leaves the screens alone.
import { audioCtx } from '../core/sound.js';
import {
  FORMANT_Q, HISS_S, RING_ATTACK, RING_DECAY, RING_EVERY_MS, RING_MASTER, RING_NOTES, RING_OVERTONE, RING_PEAK,
  SYLLABLE_GAP_S, VOICE_BAND, phraseSeconds, voicePhrase, voicePitch,
} from './sound-plan.js';

const SILENT = 0.0001;

// ---------------------------------------------------------------- ringtone

let ringT = null;
let ringOut = null;

function note(ac, out, hz, at) {
  const env = ac.createGain();
  env.gain.setValueAtTime(SILENT, at);
  env.gain.linearRampToValueAtTime(RING_PEAK, at + RING_ATTACK);
  env.gain.exponentialRampToValueAtTime(SILENT, at + RING_ATTACK + RING_DECAY);
  env.connect(out);
  const base = ac.createOscillator();
  base.type = 'sine';
  base.frequency.value = hz;
  base.connect(env);
  const over = ac.createOscillator();
  over.type = 'sine';
  over.frequency.value = hz * 4;
  const overGain = ac.createGain();
  overGain.gain.value = RING_OVERTONE;
  over.connect(overGain).connect(env);
  const end = at + RING_ATTACK + RING_DECAY + 0.02;
  for (const o of [base, over]) {
    o.start(at);
    o.stop(end);
  }
}

function tune() {
  const ac = audioCtx();
  if (!ac || !ringOut) return;
  const t0 = ac.currentTime + 0.03;
  for (const [hz, at] of RING_NOTES) note(ac, ringOut, hz, t0 + at);
}

export function ringtoneStart() {
  ringtoneStop();
  try {
    const ac = audioCtx();
    if (!ac) return;
    ringOut = ac.createGain();
    ringOut.gain.value = RING_MASTER;
    ringOut.connect(ac.destination);
    tune();
    ringT = setInterval(tune, RING_EVERY_MS);
  } catch {
    ringtoneStop();
  }
}

export function ringtoneStop() {
  clearInterval(ringT);
  ringT = null;
  if (ringOut) {
    try {
      ringOut.disconnect();
    } catch {
      // already gone
    }
  }
  ringOut = null;
}

// ---------------------------------------------------------------- the synthetic voice

let talkT = null;
let talkOut = null;
let noise = null;

function noiseBuffer(ac) {
  if (noise && noise.sampleRate === ac.sampleRate) return noise;
  noise = ac.createBuffer(1, Math.ceil(ac.sampleRate * HISS_S), ac.sampleRate);
  const d = noise.getChannelData(0);
  for (let i = 0; i < d.length; i++) d[i] = Math.random() * 2 - 1;
  return noise;
}

function hiss(ac, out, at) {
  const src = ac.createBufferSource();
  src.buffer = noiseBuffer(ac);
  const hp = ac.createBiquadFilter();
  hp.type = 'highpass';
  hp.frequency.value = 2500;
  const env = ac.createGain();
  env.gain.setValueAtTime(0.05, at);
  env.gain.exponentialRampToValueAtTime(SILENT, at + HISS_S);
  src.connect(hp).connect(env).connect(out);
  src.start(at);
  src.stop(at + HISS_S);
}

function syllable(ac, out, s, at) {
  const osc = ac.createOscillator();
  osc.type = 'sawtooth';
  osc.frequency.setValueAtTime(s.from, at);
  osc.frequency.linearRampToValueAtTime(s.to, at + s.dur);
  const env = ac.createGain();
  env.gain.setValueAtTime(SILENT, at);
  env.gain.linearRampToValueAtTime(0.5, at + 0.02);
  env.gain.setValueAtTime(0.5, at + s.dur - 0.04);
  env.gain.linearRampToValueAtTime(SILENT, at + s.dur);
  s.vowel.forEach((hz, i) => {
    const bp = ac.createBiquadFilter();
    bp.type = 'bandpass';
    bp.frequency.value = hz;
    bp.Q.value = FORMANT_Q[i];
    osc.connect(bp).connect(env);
  });
  env.connect(out);
  osc.start(at);
  osc.stop(at + s.dur + 0.01);
}

function phrase(base) {
  const ac = audioCtx();
  if (!ac || !talkOut) return;
  const p = voicePhrase(base);
  let t = ac.currentTime + 0.05;
  for (const s of p.syllables) {
    if (s.hiss) {
      hiss(ac, talkOut, t);
      t += HISS_S;
    }
    syllable(ac, talkOut, s, t);
    t += s.dur + SYLLABLE_GAP_S;
  }
  talkT = setTimeout(() => phrase(base), (phraseSeconds(p) + p.pause) * 1000);
}

function talkStart() {
  const ac = audioCtx();
  if (!ac) return;
  // a phone line: nothing below 320 Hz or above 3200 Hz, and quiet
  const hp = ac.createBiquadFilter();
  hp.type = 'highpass';
  hp.frequency.value = VOICE_BAND[0];
  const lp = ac.createBiquadFilter();
  lp.type = 'lowpass';
  lp.frequency.value = VOICE_BAND[1];
  const vol = ac.createGain();
  vol.gain.value = 0.5;
  hp.connect(lp).connect(vol).connect(ac.destination);
  talkOut = hp;
  talkOut.tail = vol;
  talkT = setTimeout(() => phrase(voicePitch()), 700);
}

// ---------------------------------------------------------------- the user's recording

let player = null;
let playerUrl = '';
let againT = null;

function mineStart(blob) {
  playerUrl = URL.createObjectURL(blob);
  player = new Audio(playerUrl);
  player.addEventListener('ended', () => {
    againT = setTimeout(play, 2500 + Math.random() * 2500);
  });
  againT = setTimeout(play, 700);
}

function play() {
  if (!player) return;
  player.currentTime = 0;
  player.play().catch(() => {});
}

/** Starts the caller's voice: "mine" with a recording blob, "talk", or "none". */
export function voiceStart(kind, blob) {
  voiceStop();
  try {
    if (kind === 'mine' && blob) mineStart(blob);
    else if (kind === 'talk' || kind === 'mine') talkStart();
  } catch {
    voiceStop();
  }
}

export function voiceStop() {
  clearTimeout(talkT);
  clearTimeout(againT);
  talkT = null;
  againT = null;
  if (talkOut) {
    try {
      talkOut.tail.disconnect();
    } catch {
      // already gone
    }
  }
  talkOut = null;
  if (player) {
    player.pause();
    player.removeAttribute('src');
  }
  player = null;
  if (playerUrl) URL.revokeObjectURL(playerUrl);
  playerUrl = '';
}

/** Whether the caller's voice is going (for the screens and tests). */
export const voiceKind = () => (player ? 'mine' : talkOut ? 'talk' : 'none');

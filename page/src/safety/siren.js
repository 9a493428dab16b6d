// The SOS siren: a sawtooth sweeping 620 → 1300 → 620 Hz every second for three minutes, and
// a vibration pattern every 2.7 s. In the phone shell the shell sounds its own alarm. No audio
// or no vibration simply leaves the red screen on its own.
import { audioCtx } from '../core/sound.js';
import { DESK, IN_APP } from '../core/env.js';
import { nat, appNote, appUnnote } from '../core/nat.js';
import {
  SIREN_GAIN, SIREN_SECONDS, SIREN_VIBRATE, SIREN_VIBRATE_EVERY_MS, sirenPlan,
} from './sound-plan.js';

const PHONE = IN_APP && !DESK;
let osc = null;
let gain = null;
let buzzT = null;
let stopT = null;

function vibrate(pattern) {
  try {
    if (navigator.vibrate) navigator.vibrate(pattern);
  } catch {
    // vibration is a courtesy
  }
}

function startSound() {
  const ac = audioCtx();
  if (!ac) return;
  const t0 = ac.currentTime + 0.05;
  osc = ac.createOscillator();
  gain = ac.createGain();
  osc.type = 'sawtooth';
  gain.gain.value = SIREN_GAIN;
  for (const [kind, hz, at] of sirenPlan(t0)) {
    if (kind === 'set') osc.frequency.setValueAtTime(hz, at);
    else osc.frequency.linearRampToValueAtTime(hz, at);
  }
  osc.connect(gain).connect(ac.destination);
  osc.start(t0);
  osc.stop(t0 + SIREN_SECONDS);
}

/**
 * Starts the siren (stopping one already sounding); `title` and `text` are for the phone
 * shell's notification. `onEnd` runs when it stopped by itself after its 3 minutes.
 */
export function sirenStart(title = 'SOS', text = '', onEnd = null) {
  sirenStop();
  if (PHONE) {
    appNote('sos', title, text);
    nat('siren', '1');
  } else {
    try {
      startSound();
    } catch {
      osc = null;
      gain = null;
    }
  }
  vibrate([...SIREN_VIBRATE]);
  buzzT = setInterval(() => vibrate([...SIREN_VIBRATE]), SIREN_VIBRATE_EVERY_MS);
  stopT = setTimeout(() => {
    sirenStop();
    if (onEnd) onEnd();
  }, SIREN_SECONDS * 1000);
}

/** Stops sound and vibration; the red screen is not touched. */
export function sirenStop() {
  clearInterval(buzzT);
  clearTimeout(stopT);
  const was = buzzT !== null;
  buzzT = null;
  stopT = null;
  if (osc) {
    try {
      osc.stop();
    } catch {
      // already stopped by its own end time
    }
    try {
      gain.disconnect();
    } catch {
      // already gone
    }
  }
  osc = null;
  gain = null;
  if (was) {
    vibrate(0);
    if (PHONE) {
      nat('siren', '0');
      appUnnote('sos');
    }
  }
}

/** Whether the siren (sound or vibration) is still going. */
export const sirenOn = () => buzzT !== null;

// What the safety sounds play, as plain numbers: the siren's sweep, the fake call's ringtone
// and the phrases of the fake caller's voice. The audio modules only turn these into nodes.
// Pure: `node --test` imports it.

// ---------------------------------------------------------------- siren

export const SIREN_LOW = 620;
export const SIREN_HIGH = 1300;
export const SIREN_SECONDS = 180;
export const SIREN_GAIN = 0.22;
export const SIREN_VIBRATE = Object.freeze([900, 400, 900, 400]);
export const SIREN_VIBRATE_EVERY_MS = 2700;

/** The siren's frequency t seconds after it starts: up to 1300 Hz in half a second, back to 620 Hz by the full second. */
export function sirenFreq(t) {
  if (!(t >= 0) || t >= SIREN_SECONDS) return 0;
  const x = t % 1;
  const span = SIREN_HIGH - SIREN_LOW;
  return x < 0.5 ? SIREN_LOW + span * (x / 0.5) : SIREN_HIGH - span * ((x - 0.5) / 0.5);
}

/** The frequency automation from `t0`: per cycle a set to 620 Hz and two linear ramps. */
export function sirenPlan(t0, cycles = SIREN_SECONDS) {
  const steps = [];
  for (let i = 0; i < cycles; i++) {
    const s = t0 + i;
    steps.push(['set', SIREN_LOW, s], ['ramp', SIREN_HIGH, s + 0.5], ['ramp', SIREN_LOW, s + 1]);
  }
  return steps;
}

// ---------------------------------------------------------------- ringtone

export const RING_EVERY_MS = 2600;
export const RING_NOTES = Object.freeze([
  [1047, 0], [1319, 0.16], [1568, 0.32], [1319, 0.48], [1047, 0.64], [784, 0.8], [1047, 1.12], [1319, 1.28],
]);
export const RING_PEAK = 0.6;
export const RING_ATTACK = 0.01;
export const RING_DECAY = 0.45;
export const RING_OVERTONE = 0.12;
export const RING_MASTER = 0.5;
export const RING_VIBRATE = Object.freeze([1000, 800, 1000, 800, 1000, 800, 1000, 800]);
export const RING_MS = 45000;

// ---------------------------------------------------------------- the caller's voice

export const VOWELS = Object.freeze([
  [730, 1090], [270, 2290], [530, 1840], [660, 1720], [300, 870], [440, 1020], [490, 1350], [400, 2000],
]);
export const FORMANT_Q = Object.freeze([6, 8]);
export const VOICE_BAND = Object.freeze([320, 3200]);

const between = (rng, lo, hi) => lo + (hi - lo) * rng();
const whole = (rng, lo, hi) => lo + Math.floor(rng() * (hi - lo + 1));

/** A base pitch for one caller: 200 to 240 Hz. */
export const voicePitch = (rng = Math.random) => between(rng, 200, 240);

/**
 * One phrase: 3 to 9 syllables (a question rises in 30 % of phrases), each 0.11 to 0.25 s long,
 * gliding slightly in pitch through one of the eight vowels, a hiss before 35 % of them; then
 * a short pause (0.25 to 0.7 s, 55 %) or a long one (1.8 to 5 s) as if waiting for an answer.
 */
export function voicePhrase(base, rng = Math.random) {
  const n = whole(rng, 3, 9);
  const question = rng() < 0.3;
  const syllables = [];
  for (let i = 0; i < n; i++) {
    // a statement falls gently; a question rises over its last syllables
    const drift = question && i >= n - 2 ? 1.12 + 0.08 * (i - n + 2) : 1 - 0.015 * i;
    const from = base * drift * between(rng, 0.96, 1.04);
    const to = from * (question && i === n - 1 ? 1.15 : between(rng, 0.93, 1.03));
    syllables.push({
      dur: between(rng, 0.11, 0.25),
      from,
      to,
      vowel: VOWELS[whole(rng, 0, VOWELS.length - 1)],
      hiss: rng() < 0.35,
    });
  }
  const pause = rng() < 0.55 ? between(rng, 0.25, 0.7) : between(rng, 1.8, 5);
  return { question, syllables, pause };
}

export const HISS_S = 0.06;
export const SYLLABLE_GAP_S = 0.03;

/** How long a phrase sounds, without its pause: each syllable, its hiss before it and a short gap after it. */
export const phraseSeconds = (p) => p.syllables.reduce((s, x) => s + (x.hiss ? HISS_S : 0) + x.dur + SYLLABLE_GAP_S, 0);

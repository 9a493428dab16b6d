// What the safety sounds play: the siren's sweep and its automation, the ringtone's tune and
// the fake caller's phrases.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  HISS_S, RING_NOTES, SIREN_HIGH, SIREN_LOW, SIREN_SECONDS, SYLLABLE_GAP_S, VOWELS, phraseSeconds, sirenFreq, sirenPlan,
  voicePhrase, voicePitch,
} from '../src/safety/sound-plan.js';

const close = (a, b, eps = 1e-6) => Math.abs(a - b) < eps;

test('siren: 620 Hz rising to 1300 Hz in half a second and back by the full second, for 180 s', () => {
  const points = [[0, 620], [0.25, 960], [0.5, 1300], [0.75, 960], [0.999999, 620], [1, 620], [1.5, 1300], [179.5, 1300], [180, 0], [-1, 0]];
  for (const [t, hz] of points) assert.ok(close(sirenFreq(t), hz, 0.01), `${t} s: ${sirenFreq(t)} Hz`);
  for (let t = 0; t < SIREN_SECONDS; t += 0.137) {
    const f = sirenFreq(t);
    assert.ok(f >= SIREN_LOW - 1e-9 && f <= SIREN_HIGH + 1e-9, `${t} s in range`);
  }
});

// The value an AudioParam takes under the plan: set values hold, linear ramps run from the
// previous event to their own.
function automate(plan, t) {
  let prev = null;
  for (const [kind, v, at] of plan) {
    if (at > t) {
      if (kind === 'ramp' && prev) return prev.v + ((v - prev.v) * (t - prev.at)) / (at - prev.at);
      return prev ? prev.v : 0;
    }
    prev = { v, at };
  }
  return prev ? prev.v : 0;
}

test('siren: the automation the oscillator gets follows the same curve', () => {
  const t0 = 3.25;
  const plan = sirenPlan(t0);
  assert.equal(plan.length, SIREN_SECONDS * 3);
  assert.deepEqual(plan.slice(0, 3), [['set', 620, 3.25], ['ramp', 1300, 3.75], ['ramp', 620, 4.25]]);
  assert.deepEqual(plan.at(-1), ['ramp', 620, t0 + SIREN_SECONDS]);
  for (let t = 0; t < SIREN_SECONDS; t += 0.173) assert.ok(close(automate(plan, t0 + t), sirenFreq(t), 1e-6), `${t} s`);
});

test('ringtone: eight notes over 1.28 s, fitting the 2.6 s repeat', () => {
  assert.deepEqual(RING_NOTES.map(([hz]) => hz), [1047, 1319, 1568, 1319, 1047, 784, 1047, 1319]);
  assert.deepEqual(RING_NOTES.map(([, at]) => at), [0, 0.16, 0.32, 0.48, 0.64, 0.8, 1.12, 1.28]);
  assert.ok(RING_NOTES.at(-1)[1] + 0.46 < 2.6);
});

function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

test('the caller’s voice: pitch, phrases, syllables, vowels, hiss and pauses within their ranges', () => {
  const rng = seeded(42);
  const N = 4000;
  let questions = 0;
  let short = 0;
  let syl = 0;
  let hiss = 0;
  const counts = new Set();
  for (let i = 0; i < N; i++) {
    const base = voicePitch(rng);
    assert.ok(base >= 200 && base <= 240);
    const p = voicePhrase(base, rng);
    counts.add(p.syllables.length);
    assert.ok(p.syllables.length >= 3 && p.syllables.length <= 9);
    if (p.question) questions++;
    if (p.pause <= 0.7) {
      short++;
      assert.ok(p.pause >= 0.25);
    } else assert.ok(p.pause >= 1.8 && p.pause <= 5);
    let sum = 0;
    for (const s of p.syllables) {
      syl++;
      if (s.hiss) hiss++;
      assert.ok(s.dur >= 0.11 && s.dur <= 0.25);
      assert.ok(VOWELS.includes(s.vowel));
      assert.ok(s.from > 150 && s.from < 320 && s.to > 150 && s.to < 360, `pitch ${s.from} → ${s.to}`);
      sum += (s.hiss ? HISS_S : 0) + s.dur + SYLLABLE_GAP_S;
    }
    assert.ok(close(phraseSeconds(p), sum));
    if (p.question) assert.ok(p.syllables.at(-1).to > p.syllables.at(-1).from, 'a question rises at its end');
  }
  assert.deepEqual([...counts].sort((a, b) => a - b), [3, 4, 5, 6, 7, 8, 9]);
  // shares drawn from a fixed seed: near 30 % questions, 55 % short pauses, 35 % hiss
  assert.ok(Math.abs(questions / N - 0.3) < 0.03, 'questions ' + questions / N);
  assert.ok(Math.abs(short / N - 0.55) < 0.03, 'short pauses ' + short / N);
  assert.ok(Math.abs(hiss / syl - 0.35) < 0.02, 'hiss ' + hiss / syl);
});

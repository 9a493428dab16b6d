// The fake call: after the chosen delay the incoming-call screen rings for a made-up caller
// ("Mobile", "Incoming call"); sliding up answers into a call screen with a running timer and
// the caller's voice, sliding down (or 45 s without an answer) ends it. It never touches the
// real call engine, and gives way to a real call or ring.
import { h, icEl } from '../core/dom.js';
import { colorFor } from '../core/format.js';
import { callHook } from '../core/hooks.js';
import { DESK, IN_APP } from '../core/env.js';
import { nat, appUnnote } from '../core/nat.js';
import { idb } from '../core/idb.js';
import { avatar } from '../app/identity/avatar.js';
import { hideIncomingScreen, showIncomingScreen } from '../calls/incoming.js';
import { mmss } from './rules.js';
import { RING_MS, RING_VIBRATE } from './sound-plan.js';
import { ringtoneStart, ringtoneStop, voiceStart, voiceStop } from './fake-sound.js';

const PHONE = IN_APP && !DESK;
export const VOICE_KEY = 'fake|voice';

// { phase: "armed" | "ringing" | "answered", name, voice, armT, ringT, watchT, tickT, el, t0 }
let fake = null;

export const fakeState = () => (fake ? fake.phase : '');
export const fakeShowing = () => !!fake && fake.phase !== 'armed';

const realCallOn = () => !!(callHook('inCall') || callHook('ringing'));

function vibrate(pattern) {
  try {
    if (navigator.vibrate) navigator.vibrate(pattern);
  } catch {
    // vibration is a courtesy
  }
}

function clearTimers(f) {
  clearTimeout(f.armT);
  clearTimeout(f.ringT);
  clearInterval(f.watchT);
  clearInterval(f.tickT);
}

/** Arms the ring `seconds` from now for `name`, with the voice choice; a call already planned is replaced. */
export function fakeArm(seconds, name, voice) {
  fakeEnd();
  fake = { phase: 'armed', name, voice };
  fake.armT = setTimeout(fakeRing, seconds * 1000);
}

/** Rings now, unless a real call or ring is on (then the fake call is dropped). */
export function fakeRing() {
  if (!fake || fake.phase !== 'armed') return;
  if (realCallOn()) {
    fakeEnd();
    return;
  }
  const f = fake;
  f.phase = 'ringing';
  showIncomingScreen(
    { name: f.name, color: colorFor(f.name), label: 'Incoming call', sub: 'Mobile', video: false },
    () => fake === f && fakeAnswer(),
    () => fake === f && fakeEnd(),
  );
  if (PHONE) nat('k', 'call\n' + f.name + '\nMobile');
  else ringtoneStart();
  vibrate([...RING_VIBRATE]);
  f.ringT = setTimeout(() => fake === f && fakeEnd(), RING_MS);
  // a real ring takes the screen over: the fake call quietly gives way
  f.watchT = setInterval(() => {
    if (fake === f && realCallOn()) fakeEnd();
  }, 1000);
}

function callScreen(f) {
  const timer = h('div', { class: 'fake-timer', text: mmss(0) });
  const el = h(
    'div',
    { class: 'fake-call', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Call with ' + f.name },
    h('div', { class: 'fake-top' },
      h('div', { class: 'fake-name', text: f.name }),
      h('div', { class: 'fake-sub', text: 'Mobile' }),
      timer),
    h('div', { class: 'fake-face' }, avatar(f.name, colorFor(f.name), 132)),
    h('div', { class: 'fake-foot' },
      h('button', { type: 'button', class: 'fake-end', 'aria-label': 'End call', title: 'End call', onclick: () => fakeEnd() }, icEl('hangup', 30))),
  );
  return { el, timer };
}

/** Answers the ringing fake call: the call screen, its timer and the caller's voice. */
export async function fakeAnswer() {
  if (!fake || fake.phase !== 'ringing') return;
  const f = fake;
  f.phase = 'answered';
  clearTimeout(f.ringT);
  clearInterval(f.watchT);
  stopRinging();
  hideIncomingScreen();
  const { el, timer } = callScreen(f);
  document.body.append(el);
  f.el = el;
  f.t0 = Date.now();
  f.tickT = setInterval(() => {
    timer.textContent = mmss((Date.now() - f.t0) / 1000);
  }, 1000);
  const end = el.querySelector('.fake-end');
  if (end) end.focus({ preventScroll: true });
  let blob = null;
  if (f.voice === 'mine') {
    const rec = await idb.get(VOICE_KEY);
    blob = rec && rec.blob instanceof Blob ? rec.blob : null;
  }
  if (fake === f) voiceStart(f.voice, blob);
}

function stopRinging() {
  ringtoneStop();
  vibrate(0);
  if (PHONE) appUnnote('call');
}

/** Ends the fake call wherever it is: planned, ringing or answered. */
export function fakeEnd() {
  const f = fake;
  if (!f) return;
  fake = null;
  clearTimers(f);
  if (f.phase === 'ringing') {
    stopRinging();
    // the screen is the fake call's unless a real ring has taken it over
    if (!callHook('ringing')) hideIncomingScreen();
  }
  voiceStop();
  if (f.el) f.el.remove();
}

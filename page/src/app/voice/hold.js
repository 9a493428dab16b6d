// How the microphone button starts and ends a recording. With a mouse (or the keyboard) a
// click starts it and the recorder bar's buttons end it. A finger holds it instead: slide
// left to cancel, slide up to lock, lift to send; a finger lifted while the microphone is
// still being asked for decides as soon as the recording runs.
import { toast } from '../../core/ui.js';
import { DESK, IN_APP } from '../../core/env.js';
import { startVoice, stopVoice, recording, barReplaces, setHolding, moveHint, HOLD_HINT } from './voice.js';
import { holdMove, releaseOutcome } from './rules.js';

const HINT_AFTER_SHORT_MS = 60;
const CANCELLED = 'Voice message cancelled';

let press = null; // the finger on the microphone: { id, x0, y0, t0, ended, rec }

const vibrate = (ms) => {
  try {
    if (navigator.vibrate) navigator.vibrate(ms);
  } catch {
    // no vibration on this device
  }
};

// Any pointer but a mouse holds; in the phone shell every press does.
const holds = (e) => e.pointerType !== 'mouse' || (IN_APP && !DESK);

async function beginHold(e, mic) {
  if (recording() || press) return;
  vibrate(20);
  const p = { id: e.pointerId, x0: e.clientX, y0: e.clientY, t0: Date.now(), ended: null, rec: null };
  press = p;
  try {
    mic.setPointerCapture(e.pointerId);
  } catch {
    // the press is followed through the window all the same
  }
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onUp);
  window.addEventListener('pointercancel', onCancel);
  p.rec = await startVoice({ holding: true });
  if (!p.rec) {
    // refused or impossible: the press simply ends
    if (press === p) stopFollowing();
    return;
  }
  if (p.ended) {
    setHolding(false);
    apply(p);
  }
}

function stopFollowing() {
  press = null;
  window.removeEventListener('pointermove', onMove);
  window.removeEventListener('pointerup', onUp);
  window.removeEventListener('pointercancel', onCancel);
}

function onMove(e) {
  if (!press || e.pointerId !== press.id) return;
  const { shift, opacity, act } = holdMove(e.clientX - press.x0, e.clientY - press.y0);
  moveHint(shift, opacity);
  if (act === 'cancel') {
    vibrate(40);
    toast(CANCELLED);
    end('cancel');
  } else if (act === 'lock') {
    vibrate(30);
    toast('Locked: tap Send when you are done');
    end('lock');
  }
}

function onUp(e) {
  if (press && e.pointerId === press.id) end(releaseOutcome(Date.now() - press.t0));
}

function onCancel(e) {
  if (!press || e.pointerId !== press.id) return;
  vibrate(40);
  toast(CANCELLED);
  end('cancel');
}

function end(how) {
  const p = press;
  stopFollowing();
  p.ended = how;
  setHolding(false);
  moveHint(0, 1);
  apply(p);
}

// Acts on the recording this press started, once it runs; a locked one goes on.
function apply(p) {
  if (!p.rec) return;
  if (p.ended === 'send') stopVoice('send', p.rec);
  else if (p.ended === 'cancel') stopVoice('cancel', p.rec);
  else if (p.ended === 'short') {
    stopVoice('cancel', p.rec);
    setTimeout(() => toast(HOLD_HINT), HINT_AFTER_SHORT_MS);
  }
}

/** Gives the composer's microphone button its click and hold behaviour. */
export function wireMic(mic, row) {
  barReplaces(row);
  let lastDown = '';
  mic.addEventListener('pointerdown', (e) => {
    lastDown = e.pointerType;
    if (!holds(e) || e.button > 0) return;
    e.preventDefault();
    beginHold(e, mic);
  });
  mic.addEventListener('click', (e) => {
    const keyboard = e.detail === 0;
    // a finger's press was the hold's; its click is not a second start
    if (!keyboard && ((IN_APP && !DESK) || (lastDown && lastDown !== 'mouse'))) return;
    startVoice();
  });
  mic.addEventListener('contextmenu', (e) => e.preventDefault());
}

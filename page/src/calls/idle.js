// The idle look of a video call: the controls fade after a while without activity, so the
// pictures are seen whole; any pointer or key activity brings them back.
import { ui } from './screen.js';

const IDLE_MS = 6000;
const POKE_GAP_MS = 250; // pointer moves come in floods; re-arm at most this often

let timer = null;
let lastPoke = 0;
let idleAtDown = false; // the press that leads to a tap already brought the controls back

/** The idle look may only come in a connected video call with peers and no quality panel open. */
function mayIdle(c) {
  return !!ui.root && ui.call === c && !!c.video && c.peers.size > 0 && !!c.everConnected && !qualityOpen();
}

/** The quality panel lives in the call root while open; it is not one of the call screen's own parts. */
const qualityOpen = () => !!ui.root && !!ui.root.querySelector('.vq-qpanel');

function arm(c) {
  clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    if (mayIdle(c)) ui.root.classList.add('idle');
  }, IDLE_MS);
}

export function poke(c) {
  if (!ui.root || ui.call !== c) return;
  lastPoke = Date.now();
  ui.root.classList.remove('idle');
  arm(c);
}

/** A tap in one-to-one (or on the big spotlight tile) hides or shows the controls at once. */
export function toggleIdle(c) {
  if (!ui.root) return;
  if (idleAtDown || ui.root.classList.contains('idle')) {
    idleAtDown = false;
    poke(c);
  }
  else if (mayIdle(c)) {
    clearTimeout(timer);
    ui.root.classList.add('idle');
  }
}

export function wireIdle(c, root) {
  const activity = () => {
    if (Date.now() - lastPoke < POKE_GAP_MS && !root.classList.contains('idle')) return;
    poke(c);
  };
  root.addEventListener('pointermove', activity, { passive: true });
  root.addEventListener(
    'pointerdown',
    () => {
      idleAtDown = root.classList.contains('idle');
      poke(c);
    },
    { passive: true, capture: true },
  );
  root.addEventListener('keydown', activity);
  ui.keyIdle = activity;
  document.addEventListener('keydown', activity);
}

export function stopIdle() {
  clearTimeout(timer);
  timer = null;
  if (ui.keyIdle) document.removeEventListener('keydown', ui.keyIdle);
}

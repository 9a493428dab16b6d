// The idle look of a video call: the controls fade after a while without activity, so the
// pictures are seen whole; any pointer or key activity brings them back.

const IDLE_MS = 6000;
const POKE_GAP_MS = 250; // pointer moves come in floods; re-arm at most this often

let timer = null;
let lastPoke = 0;
let idleAtDown = false; // the press that leads to a tap already brought the controls back
let keyIdle = null; // the page-wide key listener while a call shows

/** The idle look may only come in a connected video call with peers and no quality panel open. */
function mayIdle(view, c) {
  return !!view.root && view.call === c && !!c.video && c.peers.size > 0 && !!c.everConnected && !qualityOpen(view);
}

/** The quality panel lives in the call root while open; it is not one of the call screen's own parts. */
const qualityOpen = (view) => !!view.root && !!view.root.querySelector('.vq-qpanel');

function arm(view, c) {
  clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    if (mayIdle(view, c)) view.root.classList.add('idle');
  }, IDLE_MS);
}

/** `view`: the call screen's elements (screen.js keeps them; only read here). */
export function poke(view, c) {
  if (!view.root || view.call !== c) return;
  lastPoke = Date.now();
  view.root.classList.remove('idle');
  arm(view, c);
}

/** A tap in one-to-one (or on the big spotlight tile) hides or shows the controls at once. */
export function toggleIdle(view, c) {
  if (!view.root) return;
  if (idleAtDown || view.root.classList.contains('idle')) {
    idleAtDown = false;
    poke(view, c);
  }
  else if (mayIdle(view, c)) {
    clearTimeout(timer);
    view.root.classList.add('idle');
  }
}

export function wireIdle(view, c) {
  const root = view.root;
  const activity = () => {
    if (Date.now() - lastPoke < POKE_GAP_MS && !root.classList.contains('idle')) return;
    poke(view, c);
  };
  root.addEventListener('pointermove', activity, { passive: true });
  root.addEventListener(
    'pointerdown',
    () => {
      idleAtDown = root.classList.contains('idle');
      poke(view, c);
    },
    { passive: true, capture: true },
  );
  root.addEventListener('keydown', activity);
  keyIdle = activity;
  document.addEventListener('keydown', activity);
}

export function stopIdle() {
  clearTimeout(timer);
  timer = null;
  if (keyIdle) document.removeEventListener('keydown', keyIdle);
  keyIdle = null;
}

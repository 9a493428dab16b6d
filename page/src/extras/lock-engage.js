// When the lock engages again after start: the page comes back after being hidden for at
// least the chosen delay; under the desktop host also the window gets the focus back after at
// least the larger of 60 s and that delay (switching windows does not hide the page).
import { DESK } from '../core/env.js';
import { readLock } from './lock-store.js';
import { awayLocks } from './lock-rules.js';
import { showLock } from './lock-screen.js';

let hiddenAt = 0;
let blurredAt = 0;

function cameBack(since, focus) {
  const rec = readLock();
  if (since && rec && awayLocks(Date.now() - since, rec.after, focus)) showLock();
}

function onVisibility() {
  if (document.hidden) {
    hiddenAt = Date.now();
    // "Immediately" locks at once, so the app switcher's picture of the page shows no chat
    const rec = readLock();
    if (rec && rec.after === 0) showLock();
    return;
  }
  const since = hiddenAt;
  hiddenAt = 0;
  cameBack(since, false);
}

function onBlur() {
  // the focus going into a frame of the page itself is not leaving the window
  if (document.activeElement instanceof HTMLIFrameElement) return;
  if (!blurredAt) blurredAt = Date.now();
}

function onFocus() {
  const since = blurredAt;
  blurredAt = 0;
  cameBack(since, true);
}

/** Installs the watchers; once, at start. */
export function watchAway(win = window) {
  document.addEventListener('visibilitychange', onVisibility);
  if (DESK) {
    win.addEventListener('blur', onBlur);
    win.addEventListener('focus', onFocus);
  }
}

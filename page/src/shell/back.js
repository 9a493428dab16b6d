// The phone's Back button (window.vqBack): closes what is on top, in the order the screens
// stack (their z-index), and tells the shell whether it did. Screens of their own register
// with `onBack`; the ones built into the page are listed here.
import { $ } from '../core/dom.js';
import { callHook } from '../core/hooks.js';
import { active } from '../core/state.js';
import { closeModal, hideMenu, menuOpen, modalOpen } from '../core/ui.js';
import { closeChat } from '../app/chats/chat-view.js';
import { setEmojiOpen } from '../app/composer/emoji.js';
import { selEnd, selecting } from '../app/actions/select.js';
import { cs } from '../calls/state.js';
import { callShowsFull, minimiseCall } from '../calls/screen.js';
import { closeCamera, openedCamera } from '../camera/camera.js';
import { lightboxOpen } from '../app/files/lightbox.js';
import { locClose, mapOpenFor } from '../loc/map-view.js';
import { lockShowing } from '../extras/lock-screen.js';
import { sosShowing } from '../safety/sos-alarm.js';
import { runBack } from './back-order.js';

const PHONE = '(max-width: 760px)'; // one pane at a time: the open chat covers the list
const STAY = () => '1'; // handled: the screen stays until the user answers it

// The z-index a layer has now, or its usual one.
function layerZ(sel, usual) {
  const el = $(sel);
  return (el && Number(getComputedStyle(el).zIndex)) || usual;
}

const steps = [
  // Under the lock nothing can be closed; Back leaves the app with the lock still on.
  { z: 1000, open: lockShowing, back: () => '0' },
  { z: 300, open: menuOpen, back: hideMenu },
  // An alarm, a ringing call or a fake call is not dismissed by an accidental Back.
  { z: 250, open: () => !!sosShowing(), back: STAY },
  { z: 200, open: modalOpen, back: closeModal },
  { z: 150, open: callShowsFull, back: minimiseCall },
  { z: 95, open: () => !!callHook('fakeShowing'), back: STAY },
  { z: 90, open: () => !!cs.inc, back: STAY },
  { z: 85, open: () => !!openedCamera(), back: () => closeCamera() },
  // The viewer closes on a tap outside its buttons; opened over a dialog it stands higher.
  { z: () => layerZ('.lightbox', 80), open: lightboxOpen, back: () => $('.lightbox').click() },
  { z: 70, open: () => !!mapOpenFor(), back: locClose },
  { z: 20, open: () => !!$('.emoji-panel:not([hidden])'), back: () => setEmojiOpen(false) },
  { z: 15, open: selecting, back: selEnd },
  { z: 10, open: () => !!active && matchMedia(PHONE).matches, back: closeChat },
];

/**
 * Registers a screen of its own: open() tells whether it shows, back() closes it (or gives
 * "0" to let the app go, "1" to keep it); z is its CSS z-index, or a function giving it.
 */
export function onBack(z, open, back) {
  steps.push({ z, open, back });
}

/** The Back button: "1" when something was closed, "0" when the shell should leave the app. */
export function vqBack() {
  return runBack(steps);
}

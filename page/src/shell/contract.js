// The phone app shell's contract. The shell is a separate program that hosts this page; the
// page reaches it only through `nat` (core/nat.js), and the shell calls the window functions
// below. Every command here is sent only inside the phone shell (IN_APP && !DESK); elsewhere
// the functions that would send one do nothing.
//
// Page → shell, as nat(command, data):
//   "spk"    "1" loudspeaker, "0" earpiece, during a call; "" when the call is over (the
//            shell's normal routing again). Sent when a call starts (video calls start on
//            the loudspeaker, voice calls on the earpiece) and on the call screen's toggle.
//   "awake"  "1" keep the screen on, "0" let it sleep again. On while a call, the camera or
//            an SOS alarm runs; sent only when the first of them starts and the last ends.
//   "bgs"    "1" start the background service that keeps the chats connected while the app
//            is in the background, "0" stop it. On while at least one chat is saved, unless
//            the user turned background keeping off.
//   "sb"     the status bar: the header's colour as "#rrggbb", a line break, and "light" or
//            "dark" (the shade of that colour, so the shell can pick icons that read on it).
//            Sent at start and whenever the theme, the accent or the system's mode changes.
//   (Other screens send their own: "n", "nc", "p", "x", … see where they are sent.)
//
// Shell → page, as window functions:
//   vqTick()     the background tick: runs the page's clock (at most once in 15 s).
//   vqAction(a)  hands over an action (a notification's tag, "answer", …); with no
//                argument the page asks for the pending one with "p".
//   vqBack()     the Back button: closes the topmost thing (menu, dialog, viewer, camera,
//                map, the open chat on a phone) and answers "1", or answers "0" when there
//                is nothing to close and the shell should leave the app.
import { DESK, IN_APP } from '../core/env.js';
import { nat } from '../core/nat.js';

export const SPEAKER = 'spk';
export const AWAKE = 'awake';
export const BACKGROUND = 'bgs';
export const STATUS_BAR = 'sb';

/** Whether the page runs inside the phone shell. */
export const inShell = () => IN_APP && !DESK;

/** Sends a command to the phone shell; nothing elsewhere. Gives the answer, or null. */
export function shellCmd(command, data) {
  return inShell() ? nat(command, data) : null;
}

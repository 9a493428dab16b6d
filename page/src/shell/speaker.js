// Where a call's sound comes out on the phone: a video call starts on the loudspeaker, a voice
// call on the earpiece, the call screen's toggle switches, and the end of the call hands the
// routing back to the shell.
import { SPEAKER, inShell, shellCmd } from './contract.js';

let on = false;
let inCall = false;

/** Loudspeaker on (true) or earpiece (false); gives the new state, or null outside the phone shell. */
export function setSpeaker(v) {
  if (!inShell()) return null;
  on = !!v;
  shellCmd(SPEAKER, on ? '1' : '0');
  return on;
}

/** Whether the loudspeaker is on; null outside the phone shell (there is nothing to switch). */
export const speakerOn = () => (inShell() ? on : null);

/** A call started (with its record) or ended (null). */
export function callRouting(call) {
  if (!inShell()) return;
  if (call) {
    inCall = true;
    setSpeaker(!!call.video);
  } else if (inCall) {
    inCall = false;
    on = false;
    shellCmd(SPEAKER, '');
  }
}

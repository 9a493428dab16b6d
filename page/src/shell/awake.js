// Keeping the phone's screen on while something runs that the user watches or must not miss:
// a call, the camera, an SOS alarm. Each is a named hold; the shell hears "1" when the first
// starts and "0" when the last ends. Those three are found by watching what the page shows,
// so their own code needs no changes; other screens call keepAwake themselves.
import { cs } from '../calls/state.js';
import { openedCamera } from '../camera/camera.js';
import { sosShowing } from '../safety/sos-alarm.js';
import { AWAKE, shellCmd } from './contract.js';
import { makeHolds } from './holds.js';
import { callRouting } from './speaker.js';

const holds = makeHolds((on) => shellCmd(AWAKE, on ? '1' : '0'));

/** Takes (on) or lets go (off) the screen-on hold of this name. */
export const keepAwake = (name, on) => holds.set(name, !!on);

let lastCall = null;

function check() {
  const call = cs.call;
  if (call !== lastCall) {
    lastCall = call;
    callRouting(call);
  }
  holds.set('call', !!call);
  holds.set('camera', !!openedCamera());
  holds.set('sos', !!sosShowing());
}

/** The call screen, the camera and the alarm each add their layer to the body and remove it. */
export function watchScreens() {
  check();
  new MutationObserver(check).observe(document.body, { childList: true });
}

// The SOS alarm, the safety timers (low battery, daily check, safe arrival) and the fake call.
// Registers itself with the timeline, the clock, the chat map and the app shells' actions
// when imported.
import { hooks } from '../core/hooks.js';
import { setMapActions } from '../loc/api.js';
import { sosCheck, sosClose, sosIds, sosRecheck, sosShowing } from './sos-alarm.js';
import { locSos } from './sos-ask.js';
import { batTick } from './battery.js';
import { okReopen, okTick } from './daily.js';
import { arriveModal, arriveTick, tripNow } from './arrive.js';
import { safetyModal } from './safety-modal.js';
import { fakeModal } from './fake-setup.js';
import { fakeAnswer, fakeEnd, fakeShowing, fakeState } from './fake-call.js';
import { onPowerPress } from './power.js';
import { sirenOn } from './siren.js';
import { voiceKind } from './fake-sound.js';
import { safe } from './settings.js';
import * as api from './api.js';

Object.assign(hooks, {
  sosCheck,
  okCheck: okTick,
  tripCheck: arriveTick,
  batteryCheck: batTick,
  okq: okReopen,
  fakeShowing,
  answerFake: fakeAnswer,
  endFake: fakeEnd,
  safetyModal,
  fakeModal,
  arriveModal,
  locSos,
  safetyRoom: api.safetyRoom,
});

setMapActions({ sos: locSos, arrive: arriveModal });

// once the chats are built: an alarm left open when the page went away shows again
const RECHECK_MS = 2000;
hooks.wire.push(() => setTimeout(sosRecheck, RECHECK_MS));

// the phone shell reports each press of the power button here
window.vqPower = () => onPowerPress();

// reachable from outside the bundle for the tests and the phone shell
window.vqSafety = {
  ...api,
  sosClose,
  state: () => ({ sos: sosShowing() ? sosShowing().m.mid : '', alarms: sosIds(), siren: sirenOn(), fake: fakeState(), voice: voiceKind(), trip: tripNow(), safe: safe() }),
};

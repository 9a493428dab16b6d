// What other features use of the safety tools (the lock screen's SOS key, the menus).
import { safetySecret } from './rules.js';
import { roomFor, safe } from './settings.js';

export { locSos } from './sos-ask.js';
export { sosCheck, sosAlarm, sosClose } from './sos-alarm.js';
export { sirenStart, sirenStop } from './siren.js';
export { safetyModal } from './safety-modal.js';
export { arriveModal, arriveStop } from './arrive.js';
export { sendSafety } from './send.js';
export { fakeModal } from './fake-setup.js';
export { fakeAnswer, fakeEnd } from './fake-call.js';

/** The chat an SOS from the lock screen goes to, or null when none is set. */
export const safetyRoom = () => roomFor(safetySecret(safe(), (s) => !!roomFor(s)));

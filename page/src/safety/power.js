// The power-button SOS of the phone shell: the shell reports each press (window.vqPower());
// five presses within 4 s send an SOS to the chosen chat.
import { locSendOnce } from '../loc/api.js';
import { powerPress } from './rules.js';
import { roomFor, safe } from './settings.js';

let presses = [];

export function onPowerPress(now = Date.now()) {
  const hw = safe().hw;
  if (!hw.on) return false;
  const r = powerPress(presses, now);
  presses = r.times;
  if (!r.fire) return false;
  const room = roomFor(hw.chat);
  if (!room) return false;
  locSendOnce(room, 'sos');
  return true;
}

// The lock screen's SOS key: held for 2 s it sends a one-time SOS with the position into the
// safety chat, without unlocking. A short press explains itself; sliding off the key cancels.
import { h } from '../core/dom.js';
import { hooks } from '../core/hooks.js';
import { locSendOnce } from '../loc/api.js';

export const HOLD_MS = 2000;
const BUZZ = [300, 120, 300];

/** The key; `say(text, tone)` writes the lock screen's line. */
export function sosKey(say) {
  let timer = null;
  const stop = () => {
    clearTimeout(timer);
    timer = null;
  };
  const fire = async () => {
    timer = null;
    say('SOS sent', 'sos');
    try {
      if (typeof navigator.vibrate === 'function') navigator.vibrate(BUZZ);
    } catch {
      // no vibration on this device
    }
    const room = typeof hooks.safetyRoom === 'function' ? hooks.safetyRoom() : null;
    const sent = room ? await locSendOnce(room, 'sos').catch(() => null) : null;
    // "SOS sent" must not stand when nothing went out (the phone refused the location)
    if (!sent) say('Could not send the SOS', 'bad');
  };
  const el = h('button', {
    type: 'button',
    class: 'lk-key lk-fn lk-sos',
    'aria-label': 'Emergency SOS: hold for 2 seconds',
    text: 'SOS',
    onpointerdown: (e) => {
      if (e.button !== 0 || timer) return;
      e.preventDefault();
      say('Keep holding to send SOS…', 'sos');
      timer = setTimeout(fire, HOLD_MS);
    },
    onpointerup: () => {
      if (!timer) return;
      stop();
      say('Hold SOS for 2 seconds to send an emergency alert', 'sos');
    },
    onpointerleave: () => {
      if (!timer) return;
      stop();
      say('');
    },
    onpointercancel: () => {
      if (!timer) return;
      stop();
      say('');
    },
    // a long press must not open the system's context menu
    oncontextmenu: (e) => e.preventDefault(),
  });
  return { el, cancel: stop };
}

// Start with the system: without it the user is offline after a restart until the app is
// opened, so the side bar warns (a red dot on Settings and a line in its footer).
import { $, h, icEl } from '../core/dom.js';
import { nat } from '../core/nat.js';
import { btn, toast } from '../core/ui.js';

export const RECHECK_MS = 500;
export const CHECK_EVERY_MS = 60000;
export const WARN_TEXT = 'Start with Windows is off: you can miss messages after a restart.';

let warnEl = null;

function warning() {
  if (!warnEl) {
    warnEl = h(
      'div',
      { id: 'deskWarn', class: 'dk-warn', role: 'status', hidden: true },
      icEl('alert', 18),
      h('span', { class: 'dk-warn-text', text: WARN_TEXT }),
      btn('Turn on', turnOn, 'dk-warn-btn'),
    );
    const foot = $('#sideFoot');
    if (foot) foot.prepend(warnEl);
  }
  return warnEl;
}

/** Whether the host starts with the system: true, false, or null without an answer. */
export function autostartOn() {
  const a = nat('au', '');
  return a === '1' ? true : a === '0' ? false : null;
}

/** Refreshes the warning: shown only when the host answers that it does not start by itself. */
export function deskAutoCheck() {
  const off = autostartOn() === false;
  const gear = $('#setBtn');
  if (gear) gear.classList.toggle('dot', off);
  warning().hidden = !off;
}

/** Turns start-with-the-system on; `then` runs with the fresh check 500 ms later. */
export function turnOn(then) {
  nat('aus', '1');
  toast('Start with Windows is on');
  setTimeout(() => {
    deskAutoCheck();
    if (typeof then === 'function') then();
  }, RECHECK_MS);
}

/** Turns it off; `then` runs with the fresh check 500 ms later. */
export function turnOff(then) {
  nat('aus', '0');
  setTimeout(() => {
    deskAutoCheck();
    if (typeof then === 'function') then();
  }, RECHECK_MS);
}

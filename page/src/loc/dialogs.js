// The share dialog and the composer's Location menu.
import { h, icEl } from '../core/dom.js';
import { openModal, closeModal, btn } from '../core/ui.js';
import { fmtTime } from '../core/format.js';
import { locShareOf, locStart, locStop } from './share.js';
import { locSendOnce } from './send-once.js';
import { locOpen } from './map-view.js';
import { mapActions } from './map-actions.js';
import './loc-icons.js';

const MIN = 60000;
export const DURATIONS = Object.freeze([
  ['For 15 minutes', 15 * MIN],
  ['For 1 hour', 60 * MIN],
  ['For 8 hours', 8 * 60 * MIN],
  ['Until I turn it off', 0],
]);

export const SHARE_NOTE = 'Everyone in this chat will see where you are, your battery level and when it was updated, until you stop.';

/** "Sharing until 14:05" / "Sharing until you stop" for a running share. */
export const sharingLine = (share) => 'Sharing ' + (share.until ? 'until ' + fmtTime(share.until) : 'until you stop');

function option(icon, color, label, sub, onclick) {
  const dot = h('span', { class: 'loc-opt-dot', 'aria-hidden': 'true' }, icEl(icon, 20));
  dot.style.backgroundColor = color;
  return h(
    'button',
    { type: 'button', class: 'loc-opt', onclick },
    dot,
    h('span', { class: 'loc-opt-lines' }, h('b', { text: label }), sub ? h('span', { text: sub }) : null),
  );
}

/** "Share live location": how long, or stop. */
export function shareDialog(room) {
  if (!room) return;
  const share = locShareOf(room);
  const choices = DURATIONS.map(([label, ms]) =>
    h('button', {
      type: 'button',
      class: 'loc-dur',
      onclick: () => {
        closeModal();
        locStart(room, ms);
      },
    }, icEl('clock', 18), h('span', { text: label })),
  );
  const body = h(
    'div',
    { class: 'loc-share' },
    h('div', { class: 'loc-share-hero', 'aria-hidden': 'true' }, icEl('live', 30)),
    h('p', { class: 'loc-note', text: SHARE_NOTE }),
    share ? h('p', { class: 'loc-now', text: sharingLine(share) }) : null,
    h('div', { class: 'loc-durs' }, choices),
  );
  const actions = share
    ? [btn('Stop sharing', () => {
      closeModal();
      locStop(room);
    }, 'danger')]
    : [];
  openModal('Share live location', body, actions);
}

/** The composer's Location menu. */
export function locMenu(room) {
  if (!room) return;
  const run = (fn) => () => {
    closeModal();
    fn();
  };
  const share = locShareOf(room);
  const body = h(
    'div',
    { class: 'loc-opts' },
    option('loc', '#1fa855', 'Send current location', 'One message with where you are now', run(() => locSendOnce(room, 'loc'))),
    option('live', '#007bfc', 'Share live location', share ? sharingLine(share) : 'For a time you choose', run(() => shareDialog(room))),
    option('checkin', '#02a698', 'Check in', 'Tell the chat you are here', run(() => mapActions.checkin(room))),
    option('flag', '#ff7429', 'Check out', 'Tell the chat you left', run(() => locSendOnce(room, 'checkout'))),
    option('globe', '#7f66ff', 'Open chat map', 'See who shares and the saved places', run(() => locOpen(room))),
    mapActions.has('sos') ? option('sos', '#e0434f', 'SOS', 'Alert everyone here with your location', run(() => mapActions.sos(room))) : null,
  );
  openModal('Location', body);
}

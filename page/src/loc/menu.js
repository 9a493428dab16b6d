// The composer's Location menu: send the place, share it live, check in or out, the map, SOS.
import { h, icEl } from '../core/dom.js';
import { openModal, closeModal } from '../core/ui.js';
import { locShareOf } from './share.js';
import { locSendOnce } from './send-once.js';
import { locOpen } from './map-view.js';
import { mapActions } from './map-actions.js';
import { sharingLine, shareDialog } from './dialogs.js';
import './loc-icons.js';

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

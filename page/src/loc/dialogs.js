// The share dialog: how long to share the live location, or stop.
import { h, icEl } from '../core/dom.js';
import { openModal, closeModal, btn } from '../core/ui.js';
import { fmtTime } from '../core/format.js';
import { locShareOf, locStart, locStop } from './share.js';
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

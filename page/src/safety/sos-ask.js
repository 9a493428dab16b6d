// "Send SOS?": the question before an SOS goes out from the chat map or a location card.
import { h } from '../core/dom.js';
import { btn, closeModal, openModal } from '../core/ui.js';
import { locSendOnce } from '../loc/api.js';
import { sosAskText } from './rules.js';

export function locSos(room) {
  if (!room || !room.chat) return;
  const body = h('div', { class: 'sos-ask' },
    h('div', { class: 'sos-ask-badge', 'aria-hidden': 'true', text: 'SOS' }),
    h('p', { text: sosAskText(room.chat.name) }));
  openModal('Send SOS?', body, [
    btn('Cancel', closeModal, 'ghost'),
    btn('Send SOS', () => {
      closeModal();
      locSendOnce(room, 'sos');
    }, 'danger'),
  ]);
}

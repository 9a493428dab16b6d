// The share dialog: the chat's link as a QR code and as text, with copy and share.
import { h, icEl } from '../../core/dom.js';
import { btn, closeModal, openModal, toast } from '../../core/ui.js';
import { IN_APP } from '../../core/env.js';
import { callHook, hooks } from '../../core/hooks.js';
import { shareUrl } from '../chats/chats.js';

const QR_PX = 256;
export const QR_FAILED = 'QR could not be drawn here. Use the link below.';

/** Draws the link into the box at level M, else L; gives false when neither fits or works. */
export function drawQr(box, text) {
  const QR = window.QRCode;
  if (typeof QR !== 'function') return false;
  const levels = QR.CorrectLevel || {};
  for (const level of [levels.M ?? 1, levels.L ?? 0]) {
    try {
      // eslint-disable-next-line no-new
      new QR(box, { text, width: QR_PX, height: QR_PX, colorDark: '#000000', colorLight: '#ffffff', correctLevel: level });
      const canvas = box.querySelector('canvas');
      if (canvas) {
        canvas.setAttribute('role', 'img');
        canvas.setAttribute('aria-label', 'QR code of the chat link');
        canvas.dataset.level = level === (levels.L ?? 0) ? 'L' : 'M';
      }
      return true;
    } catch {
      // too long for this level: try the next
    }
  }
  return false;
}

/** The share dialog of a chat (title: the chat's name). */
export function shareDialog(room) {
  if (!room) return;
  // the admins' key fingerprints go along, so that a newcomer cannot be handed a false admin key
  const link = shareUrl(room.chat.secret) + (callHook('linkPrints', room) || '');
  const qr = h('div', { class: 'qr-box' });
  if (!drawQr(qr, link)) {
    qr.classList.add('failed');
    qr.replaceChildren(h('p', { text: QR_FAILED }));
  }
  const field = h('input', { type: 'text', readonly: true, value: link, class: 'link-field', 'aria-label': 'Chat link', spellcheck: 'false' });
  field.addEventListener('focus', () => field.select());

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(link);
      toast('Link copied');
    } catch {
      field.focus();
      field.select();
      toast('Select and copy the link');
    }
  };
  const share = async () => {
    try {
      await navigator.share({ title: room.chat.name, url: link });
    } catch {
      // a refused or cancelled share leaves the link field for copying by hand
    }
  };
  const fromFile = location.protocol === 'file:' && !IN_APP;
  const body = h(
    'div',
    { class: 'share' },
    qr,
    h('label', { class: 'field-label' }, h('span', { text: 'Chat link' }), field),
    h('p', {
      class: 'note',
      text: 'Anyone with this QR or link can read and write in this chat. Share it only with people you trust. Both of you need the page open to exchange messages.',
    }),
    fromFile
      ? h(
          'p',
          { class: 'warn-box' },
          icEl('alert', 18),
          h('span', { text: 'This page is opened from a file, so the link only works on this computer. Put the page on any https web host first, then share its QR.' }),
        )
      : null,
  );
  const actions = [btn('Copy link', copy, 'ghost')];
  if (typeof navigator.share === 'function') actions.push(btn('Share…', share, 'ghost'));
  actions.push(btn('Done', closeModal));
  openModal(room.chat.name, body, actions);
}

hooks.shareDialog = shareDialog;

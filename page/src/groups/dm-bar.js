// The bar above the chat list while invitations wait: who invites (or how many), and "View",
// which opens the oldest one.
import { $, h } from '../core/dom.js';
import { avatar } from '../app/identity/avatar.js';
import { userPhoto } from '../app/identity/photos.js';
import { barText } from './dm-rules.js';
import { waiting } from './dm-waiting.js';
import { invModal } from './dm-dialog.js';

const FACES_MAX = 3;

/** Redraws the bar; hidden while nothing waits. */
export function renderInvBar() {
  const bar = $('#invBar');
  if (!bar) return;
  if (!waiting.length) {
    bar.hidden = true;
    bar.replaceChildren();
    return;
  }
  const faces = waiting.slice(0, FACES_MAX).map((w) => avatar(w.name, w.color, 34, false, userPhoto(w.from)));
  bar.replaceChildren(
    h(
      'button',
      { type: 'button', class: 'inv-bar-btn', onclick: () => waiting.length && invModal(waiting[0]) },
      h('span', { class: 'inv-faces' + (faces.length > 1 ? ' many' : '') }, faces),
      h('span', { class: 'inv-bar-text', text: barText(waiting) }),
      h('span', { class: 'inv-bar-view', text: 'View' }),
    ),
  );
  bar.hidden = false;
}

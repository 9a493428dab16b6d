// The invitation dialog and its three answers: accept (the chat is added and opens), ignore
// (forgotten, and never shown again) or later (it keeps waiting in the bar).
import { h, icEl } from '../core/dom.js';
import { callHook } from '../core/hooks.js';
import { appUnnote } from '../core/nat.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { avatar } from '../app/identity/avatar.js';
import { userPhoto } from '../app/identity/photos.js';
import { addOneToOne } from './dm-chat.js';
import { INVITE_TITLE, inviteRest, readyText } from './dm-rules.js';
import { dropWaiting, rememberIgnored } from './dm-waiting.js';

/** Opens the dialog of a waiting invitation. */
export function invModal(inv) {
  const body = h(
    'div',
    { class: 'inv' },
    h('div', { class: 'inv-face' }, avatar(inv.name, inv.color, 72, false, userPhoto(inv.from)), h('span', { class: 'inv-lock', 'aria-hidden': 'true' }, icEl('lock', 14))),
    h('p', { class: 'inv-text' }, h('b', { text: inv.name }), inviteRest(inv.via)),
  );
  const card = openModal(INVITE_TITLE, body, [
    btn('Ignore', () => invIgnore(inv), 'ghost danger-text'),
    btn('Later', closeModal, 'ghost'),
    btn('Accept', () => invAccept(inv)),
  ]);
  card.classList.add('inv-card');
  return card;
}

/** Accepts: the chat is added under the inviter's name and opens. Gives its Room. */
export function invAccept(inv) {
  dropWaiting(inv);
  appUnnote('inv-' + inv.tag);
  closeModal();
  const room = addOneToOne(inv.S2, inv.name, inv.from);
  if (!room) return null;
  callHook('openChat', room);
  toast(readyText(inv.name));
  return room;
}

/** Ignores: the invitation goes, and its tag is remembered so that re-sends show nothing. */
export function invIgnore(inv) {
  dropWaiting(inv);
  rememberIgnored(inv.tag);
  appUnnote('inv-' + inv.tag);
  closeModal();
}

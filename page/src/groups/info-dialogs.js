// The confirmations of Group info: removing a member and allowing a removed one back.
import { h } from '../core/dom.js';
import { btn, closeModal, openModal } from '../core/ui.js';
import { callHook } from '../core/hooks.js';
import { dlog } from '../core/log.js';
import { amAdmin, heldMeta, setMeta } from './meta.js';
import { removeMember } from './rekey.js';
import { say } from './notice.js';

/** "Remove <name>?": on "Remove" the member goes and Group info opens again on the moved chat. */
export function confirmRemove(room, id, name, reopen) {
  const text =
    name +
    ' will no longer receive new messages or calls from this chat. Everyone else switches to a new secret key automatically, and the old QR code stops working. Members who are offline get the new key the next time an admin is online. To add ' +
    name +
    ' again later: Group info › Removed › Allow back, then send them the QR code.';
  const card = openModal('Remove ' + name + '?', h('p', { class: 'gi-confirm', text }), [
    btn('Cancel', () => reopen(room), 'ghost'),
    btn('Remove', () => {
      closeModal();
      removeMember(room, id)
        .then((next) => next && reopen(next))
        .catch((e) => dlog('err', 'remove: ' + (e && e.message)));
    }, 'danger'),
  ]);
  card.classList.add('gi-dialog');
  return card;
}

/** "Allow <name> back?": takes them off the removed list and shows the chat's QR code. */
export function confirmAllowBack(room, id, name, reopen) {
  const body = h(
    'div',
    { class: 'gi-confirm' },
    h('p', { text: name + ' can join this chat again. Next, send them this chat’s QR code or link: the old one they had no longer works.' }),
    h('p', {
      class: 'note',
      text: 'If ' + name + ' already tried the new link before you allowed them back, they should leave that copy of the chat (⋮ › Leave chat) and open the link again.',
    }),
  );
  const actions = [btn('Cancel', () => reopen(room), 'ghost')];
  if (amAdmin(room)) {
    actions.push(
      btn('Allow back & show QR', () => {
        const meta = heldMeta(room.chat);
        if (!meta || !amAdmin(room)) return;
        if (!setMeta(room, { removed: meta.removed.filter((x) => x !== id) })) return;
        closeModal();
        callHook('shareDialog', room);
        say(name + ' can join again: send them this QR code or link');
      }),
    );
  }
  const card = openModal('Allow ' + name + ' back?', body, actions);
  card.classList.add('gi-dialog');
  return card;
}

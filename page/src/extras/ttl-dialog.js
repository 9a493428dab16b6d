// "Disappearing messages": choosing a chat's timer. A change is stamped, kept with the chat,
// told to the others as "ttl" (through the outbox, so a change made offline still goes out)
// and announced by a message that already carries the new timer.
import { h, icEl } from '../core/dom.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { me } from '../core/state.js';
import { deps } from '../relay/room-deps.js';
import { tell } from '../relay/ui-callbacks.js';
import { canSend, lockText } from '../app/chats/chat-view.js';
import { TTLS, clampTtl, nextTtlAt, ttlIntro, ttlName, ttlNotice, ttlToast } from './ttl-rules.js';

const currentTtl = (room) => clampTtl(Number(room.chat.ttl) || 0);

/** Sets the chat's timer to `seconds`; gives false when nothing changed. */
export function setTtl(room, seconds) {
  const ttl = clampTtl(seconds);
  if (!room || !me || ttl === currentTtl(room)) return false;
  const at = nextTtlAt(Date.now(), room.chat.ttlAt);
  room.chat.ttl = ttl;
  room.chat.ttlAt = at;
  deps.saveChats();
  room.queue({ t: 'ttl', from: me.id, ttl, at });
  room.sendMsg({ text: ttlNotice(ttl) });
  tell('renderHeader');
  toast(ttlToast(ttl));
  return true;
}

function choiceRow(seconds, label, checked) {
  const input = h('input', { type: 'radio', name: 'ttl', value: String(seconds), class: 'tm-radio', checked: checked || null });
  return h(
    'label',
    { class: 'tm-choice' },
    h('span', { class: 'tm-choice-ic', 'aria-hidden': 'true' }, icEl(seconds ? 'timer' : 'x', 18)),
    h('span', { class: 'tm-choice-label', text: label }),
    input,
  );
}

/** The timer dialog of a chat. */
export function ttlModal(room) {
  if (!room) return;
  if (!canSend(room)) {
    toast(lockText(room));
    return;
  }
  const held = currentTtl(room);
  const choices = TTLS.slice();
  // a timer set elsewhere to another value shows as a choice of its own, marked
  if (!choices.some(([v]) => v === held)) choices.push([held, ttlName(held)]);
  const rows = choices.map(([v, label]) => choiceRow(v, label, v === held));
  const body = h(
    'div',
    { class: 'tm-ttl' },
    h('div', { class: 'tm-hero', 'aria-hidden': 'true' }, icEl('timer', 30)),
    h('p', { class: 'tm-intro', text: ttlIntro(room.chat.name) }),
    h('div', { class: 'tm-choices', role: 'radiogroup', 'aria-label': 'Delete new messages after' }, rows),
  );
  const save = () => {
    const picked = body.querySelector('input[name="ttl"]:checked');
    closeModal();
    if (picked) setTtl(room, Number(picked.value));
  };
  const card = openModal('Disappearing messages', body, [btn('Cancel', closeModal, 'ghost'), btn('Save', save)]);
  // the keyboard starts on the current choice, not on the first one
  setTimeout(() => {
    const on = body.querySelector('input[name="ttl"]:checked');
    const at = document.activeElement;
    if (on && card.isConnected && (!card.contains(at) || at.name === 'ttl')) on.focus();
  }, 40);
}

// "Schedule a message" and a chat's "Scheduled messages".
import { $, h, icEl } from '../core/dom.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { callHook } from '../core/hooks.js';
import { canSend, lockText } from '../app/chats/chat-view.js';
import {
  NEED_TEXT, NONE_HERE, SCHED_HINT, SCHED_TEXT_MAX, fmtWhen, listText, localValue, parseLocal, presetAt, scheduleError, scheduledToast,
} from './sched-rules.js';
import { addSched, deleteSched, schedFor } from './sched-store.js';

/** Empties the composer when it still holds exactly the text that was scheduled. */
function clearComposerIf(text) {
  const field = $('#msgInput');
  if (field && field.value.trim() === text) callHook('clearComposer');
}

/** The dialog that schedules `text` (may be empty) for the chat. */
export function schedModal(room, text = '') {
  if (!room) return;
  if (!canSend(room)) {
    toast(lockText(room));
    return;
  }
  const message = h('textarea', {
    class: 'tm-text', rows: '4', maxlength: String(SCHED_TEXT_MAX), placeholder: 'Message', 'aria-label': 'Message', dir: 'auto',
  });
  message.value = String(text || '').slice(0, SCHED_TEXT_MAX);
  const when = h('input', { type: 'datetime-local', class: 'field tm-when', 'aria-label': 'Send at', step: '60' });
  when.value = localValue(presetAt(Date.now()));
  const body = h(
    'div',
    { class: 'tm-sched' },
    message,
    h('label', { class: 'field-label tm-when-label' }, h('span', { class: 'tm-label-line' }, icEl('clock', 16), h('span', { text: 'Send at' })), when),
    h('p', { class: 'note tm-hint', text: SCHED_HINT }),
  );
  const schedule = () => {
    const t = message.value.trim();
    const at = parseLocal(when.value);
    const err = scheduleError(t, at, Date.now());
    if (err) {
      toast(err);
      (err === NEED_TEXT ? message : when).focus();
      return;
    }
    addSched(room.chat.secret, t, at);
    closeModal();
    toast(scheduledToast(at));
    clearComposerIf(t);
  };
  openModal('Schedule a message', body, [btn('Cancel', closeModal, 'ghost'), btn('Schedule', schedule)]);
  // the caret goes after a text brought from the composer
  setTimeout(() => {
    if (message.isConnected && document.activeElement === message) message.setSelectionRange(message.value.length, message.value.length);
  }, 40);
}

function entryRow(room, e) {
  const del = h('button', { type: 'button', class: 'btn ghost tm-del', 'aria-label': 'Delete scheduled message', text: 'Delete' });
  del.addEventListener('click', () => {
    deleteSched(e.id);
    schedListModal(room);
  });
  return h(
    'li',
    { class: 'tm-entry' },
    h('span', { class: 'tm-entry-ic', 'aria-hidden': 'true' }, icEl('clock', 18)),
    h('div', { class: 'tm-entry-text' }, h('b', { class: 'tm-entry-when', text: fmtWhen(e.at) }), h('span', { class: 'tm-entry-msg', text: listText(e.text) })),
    del,
  );
}

/** The chat's scheduled messages, soonest first. */
export function schedListModal(room) {
  if (!room) return;
  const list = schedFor(room);
  const body = list.length
    ? h('ul', { class: 'tm-entries', 'aria-label': 'Scheduled messages' }, list.map((e) => entryRow(room, e)))
    : h('div', { class: 'tm-empty' }, h('span', { class: 'tm-hero', 'aria-hidden': 'true' }, icEl('clock', 30)), h('p', { class: 'note', text: NONE_HERE }));
  openModal('Scheduled messages', body, [
    btn('Close', closeModal, 'ghost'),
    btn('New', () => schedModal(room, '')),
  ]);
}

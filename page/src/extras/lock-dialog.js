// The "App lock" dialogs: turning the lock on with a new PIN, its options while on, and the
// PIN confirmation asked before it is turned off. Typed PINs go straight into the hash and are
// cleared from their fields.
import { h, icEl } from '../core/dom.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { AFTER_CHOICES, PIN_MAX, newPinProblem } from './lock-rules.js';
import { lockOn, pinMatches, readLock, saveLockOptions, setPin, turnLockOff } from './lock-store.js';

function pinField(placeholder) {
  return h('input', {
    type: 'password', class: 'lk-pin-field', inputmode: 'numeric', pattern: '[0-9]*', maxlength: String(PIN_MAX),
    autocomplete: 'off', placeholder, 'aria-label': placeholder,
  });
}

function onEnter(field, fn) {
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      fn();
    }
  });
}

/** The app lock dialog: set a PIN while the lock is off, its options while it is on. */
export function lockModal() {
  if (lockOn()) optionsModal();
  else setPinModal();
}

function setPinModal() {
  const first = pinField('New PIN (4–8 numbers)');
  const second = pinField('PIN again');
  let busy = false;
  const turnOn = async () => {
    if (busy) return;
    const problem = newPinProblem(first.value, second.value);
    if (problem) {
      toast(problem);
      return;
    }
    const pin = first.value.trim();
    first.value = '';
    second.value = '';
    busy = true;
    try {
      await setPin(pin);
    } finally {
      busy = false;
    }
    closeModal();
    toast('App lock is on');
  };
  onEnter(first, () => second.focus());
  onEnter(second, turnOn);
  const body = h(
    'div',
    { class: 'lk-form' },
    h('p', {
      class: 'note',
      text:
        'Children or other people cannot open your chats without this PIN. Calls and SOS alerts still show while the app is locked. ' +
        'Remember the PIN: nobody can reset it.',
    }),
    first,
    second,
  );
  openModal('Set an app lock PIN', body, [btn('Cancel', closeModal, 'ghost'), btn('Turn on', turnOn)]);
}

function optionsModal() {
  const rec = readLock();
  const delay = h(
    'select',
    { class: 'lk-select', 'aria-label': 'Lock after' },
    AFTER_CHOICES.map(([s, name]) => h('option', { value: String(s), text: 'Lock: ' + name })),
  );
  delay.value = String(rec.after);
  const hide = h('input', { type: 'checkbox', class: 'switch-in lk-switch-in', role: 'switch' });
  hide.checked = rec.hide;
  const body = h(
    'div',
    { class: 'lk-form' },
    h(
      'div',
      { class: 'lk-on-row' },
      h('span', { class: 'lk-on-ic', 'aria-hidden': 'true' }, icEl('lock', 18)),
      h('span', { class: 'lk-on-text' }, h('b', { text: 'App lock is on' }), h('span', { text: 'Velquin asks for your PIN when it opens.' })),
    ),
    delay,
    h(
      'label',
      { class: 'lk-switch' },
      h('span', { class: 'lk-switch-text' }, h('b', { text: 'Hide message text in notifications' }), h('span', { text: 'Notifications only say “New message”.' })),
      hide,
      h('span', { class: 'switch-ui lk-switch-ui', 'aria-hidden': 'true' }),
    ),
  );
  openModal('App lock', body, [
    btn('Turn off', () =>
      pinConfirm('Turn off app lock', 'Enter your PIN to turn off the app lock.', () => {
        turnLockOff();
        toast('App lock is off');
      }), 'ghost danger-text'),
    btn('Save', () => {
      saveLockOptions(Number(delay.value), hide.checked);
      closeModal();
      toast('Saved');
    }),
  ]);
}

/**
 * Asks for the PIN before an action; without a lock the action runs at once. A wrong PIN
 * says so, clears the field and keeps the dialog.
 */
export function pinConfirm(title, text, action) {
  if (!lockOn()) {
    action();
    return;
  }
  const field = pinField('PIN');
  let busy = false;
  const confirm = async () => {
    if (busy) return;
    const pin = field.value.trim();
    field.value = '';
    busy = true;
    let match = false;
    try {
      match = await pinMatches(pin);
    } finally {
      busy = false;
    }
    if (!match) {
      toast('Wrong PIN');
      field.focus();
      return;
    }
    closeModal();
    action();
  };
  onEnter(field, confirm);
  openModal(title, h('div', { class: 'lk-form' }, h('p', { text }), field), [btn('Cancel', closeModal, 'ghost'), btn('Confirm', confirm)]);
}

// "Forgot your PIN?": nobody can reset the PIN, so the panel offers only to erase Velquin on
// this device, after the user types ERASE.
import { h, icEl } from '../core/dom.js';
import { eraseAll } from './lock-erase.js';

let panel = null;

export const forgotShowing = () => !!panel;

function close() {
  if (panel) panel.remove();
  panel = null;
}

/** The full-screen panel, above the lock screen. */
export function forgotPin() {
  if (panel) return;
  const field = h('input', {
    type: 'text', class: 'lk-erase-field', placeholder: 'Type ERASE', autocomplete: 'off', autocapitalize: 'characters',
    spellcheck: 'false', 'aria-label': 'Type ERASE to confirm',
  });
  const err = h('p', { class: 'lk-forgot-err', role: 'alert' });
  field.addEventListener('input', () => {
    err.textContent = '';
  });
  let erasing = false;
  const erase = async () => {
    if (erasing) return;
    if (field.value.trim().toUpperCase() !== 'ERASE') {
      err.textContent = 'Type ERASE to confirm';
      field.focus();
      return;
    }
    erasing = true;
    go.disabled = true;
    await eraseAll();
  };
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      erase();
    }
  });
  const go = h('button', { type: 'button', class: 'btn danger', text: 'Erase everything', onclick: erase });
  panel = h(
    'div',
    { class: 'lk-forgot-panel', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'lkForgotTitle' },
    h(
      'div',
      { class: 'lk-forgot-card' },
      h('div', { class: 'lk-badge warn', 'aria-hidden': 'true' }, icEl('alert', 28)),
      h('h2', { id: 'lkForgotTitle', text: 'Forgot your PIN?' }),
      h('p', {
        text:
          'For your privacy nobody can open the app without the PIN, not even the developer. ' +
          'The only way back is to erase Velquin on this device and start again.',
      }),
      h('p', { class: 'lk-forgot-note', text: 'Your chats come back only if you made a backup file (Settings › Backup).' }),
      field,
      err,
      h('div', { class: 'lk-forgot-actions' }, h('button', { type: 'button', class: 'btn ghost', text: 'Back', onclick: close }), go),
    ),
  );
  document.body.append(panel);
  field.focus();
}

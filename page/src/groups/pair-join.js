// "Enter a friend’s code", the joining side's dialog: the code field that folds whatever is
// typed onto the code's symbols, and the attempt's status line.
import { h, icEl } from '../core/dom.js';
import { callHook } from '../core/hooks.js';
import { btn, closeModal, onModalClose, openModal, toast } from '../core/ui.js';
import { roomEnv } from '../relay/room-env.js';
import { ekReady, myEk, unwrapFrom } from './keys.js';
import { addOneToOne } from './dm-chat.js';
import { CODE_FIELD_MAX, CODE_LEN, CODE_PLACEHOLDER, fieldText, normaliseCode, typedCode } from './pair-code.js';
import { startJoinCode } from './pair-join-flow.js';
import { JOIN_TEXTS, readyText } from './pair-rules.js';

const keys = { ready: ekReady, myEk, unwrapFrom };

// The dialog on screen and its running attempt: { card, ctl }; `seq` counts attempts.
let showing = null;
let seq = 0;

function stopAttempt() {
  seq++;
  if (showing && showing.ctl) {
    showing.ctl.cancel();
    showing.ctl = null;
  }
}

// Closing the dialog in any way ends its attempt.
onModalClose(() => {
  if (showing && !showing.card.isConnected) {
    stopAttempt();
    showing = null;
  }
});

/** The joining side's dialog, optionally with a code already filled in. */
export function pairJoinModal(code) {
  stopAttempt();
  const field = h('input', {
    type: 'text', class: 'pair-field', maxlength: String(CODE_FIELD_MAX), placeholder: CODE_PLACEHOLDER,
    autocomplete: 'off', autocapitalize: 'characters', autocorrect: 'off', spellcheck: 'false',
    'aria-label': 'Code',
  });
  if (typeof code === 'string' && code) field.value = fieldText(code);
  field.addEventListener('input', () => {
    const shaped = fieldText(field.value);
    if (field.value === shaped) return;
    // the caret stays after the same symbol it followed, whatever was folded away before it
    const before = Math.min(CODE_LEN, normaliseCode(field.value.slice(0, field.selectionStart ?? field.value.length)).length);
    field.value = shaped;
    const at = Math.min(shaped.length, before + Math.floor(Math.max(0, before - 1) / 4));
    field.setSelectionRange(at, at);
  });
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      connect();
    }
  });
  const statusText = h('span');
  const status = h('p', { class: 'pair-status', role: 'status', 'aria-live': 'polite', hidden: true }, h('span', { class: 'pair-dot', 'aria-hidden': 'true' }), statusText);
  const setStatus = (text, { busy = false, warn = false } = {}) => {
    statusText.textContent = text;
    status.hidden = !text;
    status.classList.toggle('busy', busy);
    status.classList.toggle('warn', warn);
  };
  const [before, quoted, after] = JOIN_TEXTS.intro;
  const body = h(
    'div',
    { class: 'pair' },
    h('div', { class: 'pair-badge', 'aria-hidden': 'true' }, icEl('key', 26)),
    h('p', { class: 'pair-intro' }, before, h('b', { text: quoted }), after),
    field,
    status,
  );
  const card = openModal(JOIN_TEXTS.title, body, [
    btn('Cancel', () => {
      stopAttempt();
      showing = null;
      closeModal();
    }, 'ghost'),
    btn('Connect', () => connect()),
  ]);
  card.classList.add('pair-card');
  const dialog = { card, ctl: null };
  showing = dialog;

  async function connect() {
    const typed = typedCode(field.value);
    if (!typed) {
      toast(JOIN_TEXTS.tooShort);
      return;
    }
    stopAttempt();
    const mine = seq;
    const current = () => showing === dialog && seq === mine && card.isConnected;
    setStatus(JOIN_TEXTS.looking, { busy: true });
    const ctl = await startJoinCode(typed, {
      env: roomEnv(),
      keys,
      on: {
        status(text) {
          if (current()) setStatus(text, { busy: true });
        },
        failed(text) {
          if (current()) setStatus(text, { warn: true });
        },
        connected(got) {
          // the attempt was not stopped, so its chat is added even if another dialog took this one's place
          if (seq !== mine) return;
          dialog.ctl = null;
          if (showing === dialog) showing = null;
          if (card.isConnected) closeModal();
          const room = addOneToOne(got.secret, got.name, got.id);
          if (room) callHook('openChat', room);
          toast(readyText(got.name));
        },
      },
    });
    // the dialog closed, or another attempt began, while the key pair was loading
    if (!current()) ctl.cancel();
    else dialog.ctl = ctl;
  }
}

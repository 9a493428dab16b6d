// The emoji panel over the composer: the 60 emoji as buttons. A choice goes in where the
// caret is (replacing a selection), the field keeps the focus, and the panel stays open. An
// emoji that would take the field past its length limit stays out.
import { h } from '../../core/dom.js';
import { EMOJI } from '../../core/constants.js';
import { addDismiss } from '../../core/ui.js';
import { fitsIn } from './rules.js';

let panel = null;
let toggleBtn = null;

/** The panel for a text field; `changed` runs after an emoji went in. */
export function emojiPanel(field, button, changed) {
  toggleBtn = button;
  panel = h(
    'div',
    { class: 'emoji-panel', role: 'dialog', 'aria-label': 'Emoji', hidden: true },
    EMOJI.map((e) =>
      h('button', {
        type: 'button',
        class: 'emoji-btn',
        'aria-label': e,
        text: e,
        onclick: () => {
          insertAtCaret(field, e);
          changed();
        },
      }),
    ),
  );
  button.addEventListener('click', () => setEmojiOpen(panel.hidden));
  addDismiss((t) => panel.contains(t) || toggleBtn.contains(t), () => {
    const was = !panel.hidden;
    setEmojiOpen(false);
    return was;
  });
  return panel;
}

export function setEmojiOpen(on) {
  if (!panel) return;
  panel.hidden = !on;
  if (toggleBtn) toggleBtn.setAttribute('aria-expanded', on ? 'true' : 'false');
}

// The field remembers its caret while the panel has the focus; a field never focused has
// no caret, so the emoji is appended.
export function insertAtCaret(field, text) {
  const hasCaret = field.dataset.caret === '1' && typeof field.selectionStart === 'number';
  const start = hasCaret ? field.selectionStart : field.value.length;
  const end = hasCaret ? field.selectionEnd : field.value.length;
  if (fitsIn(field.value.length, end - start, text.length, field.maxLength)) field.setRangeText(text, start, end, 'end');
  field.focus();
  field.dataset.caret = '1';
}

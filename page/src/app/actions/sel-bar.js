// The selection bar: it takes the chat header's place while selecting, with Cancel, the
// count and, once something is selected, Copy, Star, Forward and Delete.
import { h, icEl } from '../../core/dom.js';
import { timelineEl } from '../timeline/dom.js';
import { selEnd } from './select.js';
import { selCopy, selDelete, selForward, selStar } from './sel-actions.js';
import { selCountText } from './rules.js';

let bar = null;

function action(icon, label, onclick, cls) {
  return h(
    'button',
    { type: 'button', class: 'sel-act' + (cls ? ' ' + cls : ''), title: label, 'aria-label': label, onclick },
    icEl(icon, 22),
    h('span', { class: 'sel-act-label', text: label }),
  );
}

function barEl() {
  const chat = timelineEl() && timelineEl().closest('#chat');
  if (!chat) return null;
  if (!bar) {
    bar = h(
      'div',
      { id: 'selBar', class: 'sel-bar', role: 'toolbar', 'aria-label': 'Selected messages', hidden: true },
      h('button', { type: 'button', class: 'icon-btn sel-x', title: 'Cancel', 'aria-label': 'Cancel', onclick: selEnd }, icEl('x', 22)),
      h('span', { class: 'sel-count', role: 'status', 'aria-live': 'polite' }),
      h(
        'div',
        { class: 'sel-acts' },
        action('copy', 'Copy', selCopy),
        action('star', 'Star', selStar),
        action('forward', 'Forward', selForward),
        action('trash', 'Delete', selDelete, 'red'),
      ),
    );
  }
  const head = chat.querySelector(':scope > .chat-head');
  if (!bar.isConnected) {
    if (head) head.after(bar);
    else chat.prepend(bar);
  }
  return bar;
}

/** Draws the bar for `count` selected messages; -1 hides it. */
export function drawSelBar(count) {
  const el = barEl();
  if (!el) return;
  el.hidden = count < 0;
  if (count < 0) return;
  el.querySelector('.sel-count').textContent = selCountText(count);
  el.querySelector('.sel-acts').hidden = count === 0;
}

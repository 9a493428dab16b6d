// An empty chat says what to do next, with the QR code a tap away. The first message
// takes the hint away.
import { h } from '../../core/dom.js';
import { callHook } from '../../core/hooks.js';
import { btn } from '../../core/ui.js';

export const EMPTY_CHAT = 'Share the QR code or link to invite someone';

let shownHint = null;

/** Puts the hint into an empty timeline. */
export function showEmptyHint(tl, room) {
  dropEmptyHint();
  shownHint = h(
    'div',
    { class: 'tl-empty' },
    h('p', { text: EMPTY_CHAT }),
    btn('Show QR code', () => callHook('shareDialog', room), 'ghost'),
  );
  tl.append(shownHint);
}

export function dropEmptyHint() {
  if (!shownHint) return;
  shownHint.remove();
  shownHint = null;
}

// The "jump to newest" button: a round button at the bottom right of the timeline while the
// view is more than a screen above the newest message, with a badge counting the messages
// that came in meanwhile. The timeline's geometry is read at most once per animation frame,
// after a scroll or a new message, never per row.
import { h, icEl } from '../../core/dom.js';
import { NEAR_BOTTOM_PX } from './place.js';

/** Whether the view is more than one screen above the bottom of the timeline. */
export const farFromEnd = (scrollHeight, scrollTop, clientHeight) => scrollHeight - scrollTop - clientHeight > clientHeight;

/** The badge's text: the count, shortened above 99; empty at 0. */
export const badgeText = (n) => (!(n > 0) ? '' : n > 99 ? '99+' : String(Math.floor(n)));

let dock = null; // a holder right under the timeline; the button stands on it
let button = null;
let badge = null;
let count = 0; // messages that came in while the view was scrolled up
let far = false;
let frame = 0;
let watched = null; // the timeline the next frame looks at
let onJump = null;

function build() {
  badge = h('span', { class: 'badge jump-badge', hidden: true });
  button = h(
    'button',
    { type: 'button', class: 'jump-btn', title: 'Newest messages', 'aria-label': 'Jump to newest messages', onclick: () => onJump && onJump() },
    icEl('chevronDown', 24),
    badge,
  );
  dock = h('div', { class: 'jump-dock', hidden: true }, button);
}

function draw() {
  if (!dock) return;
  dock.hidden = !far;
  const text = badgeText(count);
  badge.hidden = !text;
  badge.textContent = text;
  button.setAttribute('aria-label', text ? 'Jump to newest messages, ' + count + ' new' : 'Jump to newest messages');
}

/** Puts the button under this timeline (once per timeline element); `jump` takes the view down. */
export function jumpMount(tl, jump) {
  if (!tl) return;
  if (!dock) build();
  onJump = jump;
  if (dock.previousElementSibling !== tl) tl.after(dock);
}

/** Looks where the view stands at the next frame; cheap to call on every scroll. */
export function jumpCheck(tl) {
  watched = tl;
  if (frame) return;
  frame = requestAnimationFrame(() => {
    frame = 0;
    const el = watched;
    if (!el || !el.isConnected) return;
    const { scrollHeight, scrollTop, clientHeight } = el;
    far = farFromEnd(scrollHeight, scrollTop, clientHeight);
    // Back at the newest message by any way: everything new has been seen.
    if (scrollHeight - scrollTop - clientHeight <= NEAR_BOTTOM_PX) count = 0;
    draw();
  });
}

/** A message came in below the view while it was scrolled up. */
export function jumpArrived() {
  count++;
  draw();
}

/** The view is at the newest message again (a jump, a chat opened): no count, no button. */
export function jumpReset() {
  count = 0;
  far = false;
  draw();
}

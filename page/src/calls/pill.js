// The minimised call: the call view shrinks away and a pill with the name and the call time
// stays on top of the chats until it is tapped.
import { h, icEl } from '../core/dom.js';
import { fmtT } from '../core/format.js';
import { headerName } from './layout-dom.js';
import { placePip } from './pip.js';

const EVERY_MS = 1000;

let pill = null;
let timer = null;

/** The pill's text for the call at `now`. */
export function pillText(c, now = Date.now()) {
  const time = c.t0 ? fmtT((now - c.t0) / 1000) : 'Calling…';
  return headerName(c) + ' · ' + time + ' · tap to return';
}

/** `view`: the call screen's elements (screen.js keeps them; only read here). */
export function c3Min(view, c) {
  if (!view.root || view.call !== c || pill) return;
  view.root.classList.add('min');
  view.root.setAttribute('aria-hidden', 'true');
  const label = h('span', { class: 'c3-pill-t' });
  pill = h(
    'div',
    {
      class: 'c3-pill',
      role: 'button',
      tabindex: '0',
      onclick: () => c3Max(view, c),
      onkeydown: (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          c3Max(view, c);
        }
      },
    },
    h('span', { class: 'c3-pill-dot' }, icEl('phone', 16)),
    label,
  );
  const draw = () => {
    label.textContent = pillText(c);
  };
  draw();
  timer = setInterval(draw, EVERY_MS);
  document.body.append(pill);
}

export function c3Max(view, c) {
  stopPill();
  if (!view.root || view.call !== c) return;
  view.root.classList.remove('min');
  view.root.removeAttribute('aria-hidden');
  placePip(view, c);
}

export function stopPill() {
  clearInterval(timer);
  timer = null;
  if (pill) pill.remove();
  pill = null;
}

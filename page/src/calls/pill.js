// The minimised call: the call view shrinks away and a pill with the name and the call time
// stays on top of the chats until it is tapped.
import { h, icEl } from '../core/dom.js';
import { fmtT } from '../core/format.js';
import { ui } from './screen.js';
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

export function c3Min(c) {
  if (!ui.root || ui.call !== c || pill) return;
  ui.root.classList.add('min');
  ui.root.setAttribute('aria-hidden', 'true');
  const label = h('span', { class: 'c3-pill-t' });
  pill = h(
    'div',
    {
      class: 'c3-pill',
      role: 'button',
      tabindex: '0',
      onclick: () => c3Max(c),
      onkeydown: (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          c3Max(c);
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

export function c3Max(c) {
  stopPill();
  if (!ui.root || ui.call !== c) return;
  ui.root.classList.remove('min');
  ui.root.removeAttribute('aria-hidden');
  placePip(c);
}

export function stopPill() {
  clearInterval(timer);
  timer = null;
  if (pill) pill.remove();
  pill = null;
}

// The open chat's live-location bar, under the pinned-message bar: who shares here now, and
// "View" to open the map. Rebuilt only when its text changes.
import { $, h, icEl } from '../core/dom.js';
import { active } from '../core/state.js';
import { pinBarEl } from '../app/timeline/dom.js';
import { liveNames } from './people.js';
import { views } from './views.js';
import { locOpen } from './map-view.js';
import './loc-icons.js';

let shown = null;

function barEl() {
  let bar = $('#locBar');
  if (bar && bar.isConnected) return bar;
  const pin = pinBarEl();
  if (!pin) return null;
  bar = h('div', { id: 'locBar', class: 'loc-bar', hidden: true, role: 'status' });
  pin.after(bar);
  return bar;
}

/** Redraws the bar for the open chat. */
export function renderLocBar() {
  const bar = barEl();
  if (!bar) return;
  const room = active;
  const names = room ? liveNames(room) : [];
  const sig = room && names.length ? room.chat.secret + '|' + names.join('\u0000') : '';
  if (sig === shown && bar.isConnected) return;
  shown = sig;
  if (!sig) {
    bar.hidden = true;
    bar.replaceChildren();
    return;
  }
  const text = 'Live location: ' + names.join(', ');
  bar.replaceChildren(
    h(
      'button',
      { type: 'button', class: 'loc-bar-main', 'aria-label': text + '. View on the map', onclick: () => locOpen(room) },
      h('span', { class: 'loc-bar-ic' }, icEl('live', 18)),
      h('span', { class: 'loc-bar-text', text }),
      h('span', { class: 'loc-bar-view', text: 'View' }),
    ),
  );
  bar.hidden = false;
}

views.bar = renderLocBar;

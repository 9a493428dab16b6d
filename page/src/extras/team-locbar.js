// The live-location bar's menu: a button at the bar's end offering "Check in", "Check out",
// "Team board", "Fake call…" and "Safety settings". The bar is drawn by location; the button
// is put back after each of its draws.
import { $, h, icEl } from '../core/dom.js';
import { mi, showMenu } from '../core/ui.js';
import { hooks, callHook } from '../core/hooks.js';
import { active } from '../core/state.js';
import { views } from '../loc/views.js';
import { mapActions } from '../loc/map-actions.js';
import { locSendOnce } from '../loc/send-once.js';
import { teamModal } from './team-board.js';

const ABOVE_PX = 230;
const EDGE = 8;

const has = (name) => typeof hooks[name] === 'function';

function barMenu(e) {
  const room = active;
  if (!room) return;
  const r = e.currentTarget.getBoundingClientRect();
  // above the button as asked; below it when the bar sits too high for that
  const y = r.top - ABOVE_PX >= EDGE ? r.top - ABOVE_PX : r.bottom + 4;
  showMenu(r.right - 220, y, [
    mi('checkin', 'Check in', () => mapActions.checkin(room)),
    mi('flag', 'Check out', () => locSendOnce(room, 'checkout')),
    mi('list', 'Team board', () => teamModal(room)),
    has('fakeModal') ? mi('phone', 'Fake call…', () => callHook('fakeModal')) : null,
    has('safetyModal') ? mi('shield', 'Safety settings', () => callHook('safetyModal')) : null,
  ]);
}

/** Adds the menu button to the bar when it shows and lacks one. */
export function decorateLocBar() {
  const bar = $('#locBar');
  if (!bar || bar.hidden || !bar.firstChild || bar.querySelector('.tm-bar-more')) return;
  bar.append(
    h('button', { type: 'button', class: 'icon-btn tm-bar-more', title: 'More', 'aria-label': 'Location and team', 'aria-haspopup': 'menu', onclick: barMenu }, icEl('more', 20)),
  );
}

function after(fn) {
  return (...args) => {
    const r = fn(...args);
    try {
      decorateLocBar();
    } catch {
      // the bar stays usable without its menu
    }
    return r;
  };
}

/** Wraps the bar's two ways of being drawn. */
export function followLocBar() {
  views.bar = after(views.bar);
  if (has('renderLocBar')) hooks.renderLocBar = after(hooks.renderLocBar);
}

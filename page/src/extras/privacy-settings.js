// Settings in an ordinary browser (and the phone shell's side bar): the side bar's gear,
// hidden until now outside the desktop host, opens a Settings screen of the page's own; the
// desktop host's Settings takes its place there.
import { $, h } from '../core/dom.js';
import { DESK } from '../core/env.js';
import { isDark, savedTheme, setTheme } from '../core/theme.js';
import { btn, closeModal, openModal } from '../core/ui.js';
import { section, settingRow } from '../desktop/rows.js';
import { connModal } from '../desktop/conncheck.js';

const THEMES = [null, 'light', 'dark'];
const THEME_NAMES = { null: 'Like the system', light: 'Light', dark: 'Dark' };

// A dialog opened from here gets "‹ Settings" in front of its buttons.
function fromHere(open) {
  open();
  const actions = $('#modal:not([hidden]) .card-actions');
  if (actions) actions.prepend(btn('‹ Settings', browserSettings, 'ghost'));
}

function nextTheme() {
  const now = savedTheme();
  setTheme(THEMES[(THEMES.indexOf(now) + 1) % THEMES.length]);
  browserSettings();
}

export function browserSettings() {
  const body = h(
    'div',
    { class: 'dk-settings' },
    section(
      'App',
      settingRow({
        icon: isDark() ? 'moon' : 'sun', tint: '#a695e7', title: 'Dark mode', sub: 'Light, dark, or like the system',
        value: THEME_NAMES[savedTheme()], onClick: nextTheme,
      }),
    ),
    section(
      'Check and test',
      settingRow({
        icon: 'wifi', tint: '#4a9bd8', title: 'Connection check', sub: 'Tests the internet connection and the relay servers',
        onClick: () => fromHere(connModal),
      }),
    ),
  );
  return openModal('Settings', body, [btn('Done', closeModal)]);
}

/** Shows the side bar's gear outside the desktop host. */
export function wireBrowserSettings() {
  if (DESK) return;
  const gear = $('#setBtn');
  if (!gear) return;
  gear.hidden = false;
  gear.addEventListener('click', () => browserSettings());
}

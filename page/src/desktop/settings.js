// The desktop Settings screen: what keeps the host running (start with the system, the tray),
// the checks and tests, and the app's own dialogs; on top, when the host found no way to sound
// the SOS alarm, what to install. It reads fresh answers every time it opens.
import { $, h } from '../core/dom.js';
import { nat } from '../core/nat.js';
import { callHook } from '../core/hooks.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { autostartOn, turnOff, turnOn } from './autostart.js';
import { hostDetails, versionOf } from '../core/host-api.js';
import { note, section, settingRow } from './rows.js';
import { aboutModal, aboutSystem } from './about.js';
import { bgModal, testNotification } from './bgcheck.js';
import { connModal } from './conncheck.js';

const TINT = {
  blue: '#4a9bd8', green: '#5fb84a', teal: '#3fb5b8', violet: '#a695e7', orange: '#e8964a', pink: '#ee7aae',
  red: '#e17076', gray: '#8b95a3',
};

/** Opens a dialog from Settings, with a "‹ Settings" button in front of its buttons. */
export function fromSettings(open) {
  const before = $('#modal:not([hidden]) .card');
  open();
  const card = $('#modal:not([hidden]) .card');
  // nothing new opened (Settings itself still showing), or the dialog has its way back already
  if (!card || card === before || card.querySelector('.from-settings')) return;
  let actions = card.querySelector('.card-actions');
  if (!actions) {
    actions = h('div', { class: 'card-actions' });
    card.append(actions);
  }
  actions.prepend(btn('‹ Settings', () => settingsModal(), 'ghost from-settings'));
}

// The appearance dialog belongs to its own screen.
function openAppearance() {
  callHook('lookModal');
}

function confirmOff() {
  const body = h(
    'div',
    { class: 'dk-confirm' },
    h('p', { text: 'Velquin has no server that keeps your messages.' }),
    h('p', {
      text:
        'Messages and calls that arrive while your computer is on are missed whenever the app is not running. ' +
        'Keep this setting on unless it really has to be off.',
    }),
  );
  openModal('Turn off Start with Windows?', body, [
    btn('Keep it on', () => settingsModal(), 'ghost'),
    btn('Turn off', () => turnOff(settingsModal), 'danger'),
  ]);
}

/** The host's word when it has no way to sound the alarm (no player or no alarm sound), else null. */
function noAlarmSound(details) {
  if (details.alarmSound !== false) return null;
  const hint = typeof details.alarmHint === 'string' ? details.alarmHint.trim() : '';
  return h(
    'div',
    { class: 'dk-warn dk-alarm', role: 'note' },
    h('span', { class: 'dk-warn-text', text: 'No alarm sound on this computer' }),
    hint ? h('span', { class: 'dk-alarm-hint', style: 'flex-basis:100%', text: hint }) : null,
  );
}

export function settingsModal() {
  const auto = autostartOn() === true;
  const tray = nat('sv', '') === '1';
  const details = hostDetails();
  const version = versionOf(details);

  const body = h(
    'div',
    { class: 'dk-settings' },
    noAlarmSound(details),
    section(
      'Always running (important)',
      settingRow({
        icon: 'screen',
        tint: TINT.green,
        title: 'Start with Windows',
        sub: auto
          ? 'On: Velquin starts by itself when you sign in to Windows.'
          : 'Off: after a restart you are offline until you open the app.',
        value: auto ? 'On ✓' : 'Off',
        tone: auto ? 'good' : 'warn',
        onClick: () => (auto ? confirmOff() : turnOn(settingsModal)),
      }),
      settingRow({
        icon: 'moon',
        tint: TINT.violet,
        title: 'Running in the tray',
        sub: tray ? 'Messages and calls reach you when this window is closed.' : 'Not running in the tray.',
        value: tray ? 'Yes ✓' : 'No',
        tone: tray ? 'good' : 'warn',
        onClick: () => toast('Velquin stays in the tray (^ next to the clock). Right-click it there for the menu.'),
      }),
      note(
        'Velquin has no server that stores messages. Keep it running so you do not miss new messages and calls when the window is closed.',
      ),
    ),
    section(
      'Check and test',
      settingRow({
        icon: 'shield',
        tint: TINT.teal,
        title: 'Background check',
        sub: 'Tray, startup, notifications and every chat connection',
        onClick: () => fromSettings(bgModal),
      }),
      settingRow({
        icon: 'wifi',
        tint: TINT.blue,
        title: 'Connection check',
        sub: 'Tests the internet connection and the relay servers',
        onClick: () => fromSettings(connModal),
      }),
      settingRow({
        icon: 'bell',
        tint: TINT.orange,
        title: 'Test notification',
        sub: 'Shows a Windows notification now',
        onClick: () => {
          testNotification();
          toast('Test notification sent');
        },
      }),
    ),
    section(
      'App',
      settingRow({
        icon: 'gear',
        tint: TINT.gray,
        title: 'Notification settings',
        sub: 'Opens Windows settings for notifications',
        onClick: () => nat('as', ''),
      }),
      settingRow({
        icon: 'palette',
        tint: TINT.pink,
        title: 'Appearance',
        sub: 'Style, dark mode, wallpaper, colors',
        onClick: () => fromSettings(openAppearance),
      }),
      settingRow({
        icon: 'info',
        tint: TINT.blue,
        title: 'About Velquin',
        sub: 'Version and app details',
        value: version ? aboutSystem(details) + ' - ' + version : '',
        onClick: () => fromSettings(aboutModal),
      }),
    ),
  );
  return openModal('Settings', body, [btn('Done', closeModal)]);
}

// The background check, desktop form: is everything in place for messages and calls to
// reach the user while the window is closed?
import { h } from '../core/dom.js';
import { BROKERS } from '../core/constants.js';
import { chats, rooms } from '../core/state.js';
import { nat } from '../core/nat.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { RECHECK_MS, autostartOn, deskAutoCheck } from './autostart.js';
import { checkLine } from './rows.js';

const LATER_MS = 20000;

export function testNotification() {
  nat('n', 'test\nVelquin\nTest: notifications are working ✓');
}

function chatLines() {
  const out = [];
  for (const chat of chats) {
    const room = chat && rooms.get(chat.secret);
    if (!room) continue;
    const ready = room.clients.filter((c) => c.ready && c.connected).length;
    let sub = ready + ' of ' + BROKERS.length + ' relay servers connected';
    if (room.lastError) sub += ' · ' + room.lastError;
    out.push(checkLine(ready > 0, 'Chat “' + String(chat.name || '') + '”', sub));
  }
  return out;
}

function lines(redraw) {
  const tray = nat('sv', '') === '1';
  const auto = autostartOn() === true;
  return [
    checkLine(
      tray,
      'Velquin is running in the tray',
      tray ? 'Messages and calls reach you even when this window is closed.' : 'Start Velquin from the Start menu.',
    ),
    checkLine(auto, 'Starts with Windows', auto ? '' : 'Turn this on so you are online after a restart.', () => {
      nat('aus', '1');
      redraw();
      // the host applies the change in the background: look again once it has
      setTimeout(() => {
        deskAutoCheck();
        redraw();
      }, RECHECK_MS);
    }),
    checkLine(
      true,
      'Windows notifications',
      'If nothing appears, open Notification settings and allow Velquin. Turn off Do not disturb / Focus.',
    ),
    ...chatLines(),
  ];
}

export function bgModal() {
  const list = h('div', { class: 'dk-checks' });
  const redraw = () => list.replaceChildren(...lines(redraw));
  redraw();
  const body = h(
    'div',
    { class: 'dk-bg' },
    list,
    h('p', {
      class: 'dk-note',
      text:
        'Velquin keeps running in the tray (^ next to the clock) after you close this window. ' +
        'To stop it, right-click the tray icon › Quit. Turn off Do not disturb if notifications do not appear.',
    }),
    h(
      'div',
      { class: 'dk-tools' },
      btn('Test notification', testNotification, 'ghost'),
      btn('Test in 20 s', () => {
        toast('Close or minimise this window now. A notification arrives in 20 seconds.');
        setTimeout(
          () => nat('n', 'test\nVelquin\nBackground test ✓ notifications arrive while the phone is locked'),
          LATER_MS,
        );
      }, 'ghost'),
      btn('Notification settings', () => nat('as', ''), 'ghost'),
    ),
  );
  return openModal('Background check', body, [btn('Refresh', redraw, 'ghost'), btn('Done', closeModal)]);
}

// The page's side of the desktop bridge. Under the desktop host the page leaves watching the
// chats while its window is closed to the host and keeps in step with it: it replays what the
// host kept, polls every 1.5 s, follows the host's actions, says goodbye when the window goes,
// and offers the Settings screen. In a browser only the connection check is wired.
import { $ } from '../core/dom.js';
import { DESK } from '../core/env.js';
import { hooks } from '../core/hooks.js';
import { store } from '../core/store.js';
import { deskPoll, deskReplay } from './poll.js';
import { deskRing } from './ring.js';
import { CHECK_EVERY_MS, deskAutoCheck } from './autostart.js';
import { settingsModal } from './settings.js';
import { aboutModal } from './about.js';
import { bgModal } from './bgcheck.js';
import { connModal } from './conncheck.js';
import { token } from '../core/host-api.js';

const POLL_MS = 1500;
// The start-up replay reaches this far back before the last poll the page made.
const START_OVERLAP_MS = 120000;

function onClick(sel, fn) {
  const el = $(sel);
  if (el) el.addEventListener('click', () => fn());
  return el;
}

// The host keeps the user online once the window is gone; the beacon tells it at once.
function sayGoodbye() {
  try {
    navigator.sendBeacon('/api/bye?t=' + encodeURIComponent(token()));
  } catch {
    // the window is going away; nothing left to do about it
  }
}

function wireDesktop() {
  const conn = $('#connLink');
  if (conn) conn.hidden = true;
  const link = onClick('#setLink', settingsModal);
  if (link) link.hidden = false;
  const gear = onClick('#setBtn', settingsModal);
  if (gear) {
    gear.hidden = false;
    gear.title = 'Settings';
    gear.setAttribute('aria-label', 'Settings');
  }
}

export function deskStart() {
  // The desktop forms of the dialogs that the action hook may ask for.
  hooks.bgModal = bgModal;
  hooks.aboutModal = aboutModal;
  wireDesktop();

  const last = Number(store.get('vq.deskLast', 0)) || 0;
  deskReplay(last - START_OVERLAP_MS).finally(() => deskPoll());
  setInterval(deskPoll, POLL_MS);
  window.addEventListener('pagehide', sayGoodbye);

  deskAutoCheck();
  setInterval(deskAutoCheck, CHECK_EVERY_MS);
}

Object.assign(hooks, { deskStart, deskRing, settingsModal });
// The footer's connection check, in a browser; under the host Settings takes its place.
hooks.wire.push(() => {
  if (!DESK) onClick('#connLink', connModal);
});

export { deskPoll, deskReplay, deskRing, settingsModal, aboutModal, bgModal, connModal, deskAutoCheck };

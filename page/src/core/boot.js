// The start sequence. The script runs once, top to bottom; the order below is what matters.
// Screens built later plug in through `hooks` (hooks.js); a missing hook is skipped. The
// room engine is one of them (hooks.makeRoom): main.js loads it, as this folder sits below it.
import { DESK, IN_APP } from './env.js';
import { hooks, callHook } from './hooks.js';
import { store } from './store.js';
import { applyIcons } from './dom.js';
import { applyTheme } from './theme.js';
import { installDismissal, modalOpen, warnBanner } from './ui.js';
import { vqAction } from './actions.js';
import { installClock } from './clock.js';
import { chats, me, rooms, active } from './state.js';
import { dlog } from './log.js';

const NAME_PROMPT_MS = 900;
const PENDING_ACTION_MS = 600;
const PERMISSION_MS = 2500;
const LEGACY_DAYS_MS = 30 * 86400000;

export const FILE_BANNER =
  'This page was opened as a file, so it cannot connect. Upload it to a web host and open the https link on both phones.';
export const HTTPS_BANNER =
  'This page is not on https, so encryption and the camera and microphone are unavailable. Host it on an https address.';
export const LIBRARY_BANNER =
  'Could not load the connection library. Check your internet connection or turn off blockers for this page.';

// Each step on its own: a failing screen must not keep the page from starting.
function step(fn) {
  try {
    const r = fn();
    if (r && typeof r.catch === 'function') r.catch((e) => dlog('err', 'start: ' + (e && e.message)));
  } catch (e) {
    dlog('err', 'start: ' + (e && e.message));
  }
}

/** Runs the start sequence once. */
export function boot(win = window) {
  // 1. The environment and the constants were settled when their modules loaded.

  // 2. Identity and saved chats; the key pair loads in the background. No Room exists yet.
  step(() => callHook('loadIdentity'));
  step(() => callHook('loadKeys'));

  // 3. The user interface is wired.
  step(applyTheme);
  step(() => applyIcons(document));
  step(installDismissal);
  for (const fn of hooks.wire) step(fn);
  step(() => installWake(win));

  // 4. The first-run name prompt.
  if (needsName()) setTimeout(() => step(askName), NAME_PROMPT_MS);

  // 5. The action hook and the clock; the lock screen before any chat is built.
  win.vqAction = vqAction;
  step(() => installClock(win));
  if (lockOn()) step(() => callHook('showLock'));
  if (IN_APP) setTimeout(() => vqAction(), PENDING_ACTION_MS);

  // 6. The desktop bridge.
  if (DESK) step(() => callHook('deskStart'));

  // 7. The own profile button.
  step(() => callHook('drawProfile'));

  // 8. The first-run permission popup.
  setTimeout(() => step(firstRunPermission), PERMISSION_MS);

  // 9. One Room per saved chat, in the saved order.
  for (const chat of chats) {
    step(() => {
      if (!chat || typeof chat.secret !== 'string' || rooms.has(chat.secret)) return;
      const room = callHook('makeRoom', chat);
      if (room) rooms.set(chat.secret, room);
    });
  }

  // 10. Legacy rooms for old secrets younger than 30 days.
  step(() => startLegacyRooms(Date.now()));

  // 11. The chat list.
  step(() => callHook('renderList'));

  // 12. Warning banners.
  step(showBanners);

  // 13. A chat link in the address opens that chat, now and whenever the fragment changes.
  step(openFromFragment);
  win.addEventListener('hashchange', () => step(openFromFragment));
}

function needsName() {
  return !!me && /^Guest \d+$/.test(String(me.name)) && !store.get('vq.nameAsked', null);
}

function askName() {
  if (modalOpen() || !needsName()) return;
  store.set('vq.nameAsked', 1);
  callHook('editProfile');
}

function lockOn() {
  const lock = store.get('vq.lock', null);
  return !!(lock && typeof lock === 'object' && lock.h);
}

async function firstRunPermission() {
  if (IN_APP || store.get('vq.perm', null) || store.get('vq.permAsked', null)) return;
  if (!window.isSecureContext || !navigator.mediaDevices || modalOpen()) return;
  let granted = false;
  try {
    granted = (await navigator.permissions.query({ name: 'microphone' })).state === 'granted';
  } catch {
    // a browser that cannot tell counts as not granted
  }
  if (granted) {
    store.set('vq.perm', 1);
    return;
  }
  if (chats.length > 0 && !modalOpen()) {
    store.set('vq.permAsked', 1);
    callHook('permPopup', true);
  }
}

export function startLegacyRooms(now) {
  for (const chat of chats) {
    if (!chat || chat.removedMe || !Array.isArray(chat.legacy)) continue;
    for (const entry of chat.legacy) {
      if (entry && typeof entry.secret === 'string' && now - entry.t < LEGACY_DAYS_MS) {
        step(() => callHook('startLegacy', chat, entry.secret));
      }
    }
  }
}

function showBanners() {
  if (location.protocol === 'file:' && !IN_APP) warnBanner(FILE_BANNER);
  else if (!window.isSecureContext) warnBanner(HTTPS_BANNER);
  const lib = window.mqtt;
  if (!lib || typeof lib.connect !== 'function') warnBanner(LIBRARY_BANNER);
}

function openFromFragment() {
  const secret = callHook('parseSecret', location.hash);
  if (!secret) return;
  if (active && active.chat && active.chat.secret === secret) return;
  const room = callHook('addChat', secret, 'Velquin chat');
  callHook('takePrints', room, location.hash);
  if (room) callHook('openChat', room);
}

// ---------------------------------------------------------------- waking the connections

/**
 * Every live chat reconnects when no broker link is ready; otherwise it pings every link at
 * once (a link that died while the page slept is found out in 30 s) and announces itself.
 */
export function wakeRooms() {
  for (const room of rooms.values()) {
    try {
      if (room && !room.dead && room.key) room.wake();
    } catch {
      // one broken room must not keep the others asleep
    }
  }
}

/** History writes still waiting for their timer are made now: the page may not come back. */
export function saveRooms() {
  for (const room of rooms.values()) {
    try {
      if (room && typeof room.saveSoonNow === 'function') room.saveSoonNow();
    } catch {
      // one room that cannot write must not keep the others from writing
    }
  }
}

function sayBye() {
  for (const room of rooms.values()) {
    try {
      if (room && !room.dead) room.sendBye();
    } catch {
      // the page is going away; nothing left to report to
    }
  }
}

function installWake(win) {
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) saveRooms();
    else wakeRooms();
  });
  win.addEventListener('online', () => {
    if (!document.hidden) wakeRooms();
  });
  win.addEventListener('pageshow', (e) => {
    if (e.persisted && !document.hidden) wakeRooms();
  });
  // Under the desktop host the tray application keeps the user online instead.
  win.addEventListener('pagehide', () => {
    saveRooms();
    if (!DESK) sayBye();
  });
}

// The phone shell's background service keeps the chats connected while the app is in the
// background. It runs while at least one chat is saved, unless the user turned it off
// ("vq.kawOff"); the shell hears only changes.
import { $ } from '../core/dom.js';
import { chats } from '../core/state.js';
import { store } from '../core/store.js';
import { BACKGROUND, inShell, shellCmd } from './contract.js';

const OFF_KEY = 'vq.kawOff';

let off = null; // the user's switch, read once
let sent = null; // what the shell was told last

function wanted() {
  if (off === null) off = !!store.get(OFF_KEY, null);
  return !off && chats.length > 0;
}

/** Tells the shell when the service should start or stop. */
export function syncBackground() {
  if (!inShell()) return;
  const want = wanted();
  if (want === sent) return;
  sent = want;
  shellCmd(BACKGROUND, want ? '1' : '0');
}

/** The user's switch for background keeping. */
export function setBackground(on) {
  off = !on;
  if (off) store.set(OFF_KEY, 1);
  else store.del(OFF_KEY);
  syncBackground();
}

/** Whether the service runs; null outside the phone shell. */
export const backgroundOn = () => (inShell() ? sent === true : null);

/** Checks at start and whenever the chat list gains or loses a row. */
export function watchChats() {
  syncBackground();
  const list = $('#chatList');
  if (list) new MutationObserver(syncBackground).observe(list, { childList: true });
}

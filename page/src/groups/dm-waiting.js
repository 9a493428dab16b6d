// Invitations to one-to-one chats that wait for the user's answer (in memory: after a reload
// they come back with the inviter's next re-send), and the ones the user ignored (kept).
import { store } from '../core/store.js';
import { IGNORED_KEY, withIgnored } from './dm-rules.js';

/** Waiting invitations, oldest first: { S2, tag, from, name, color, via }. */
export const waiting = [];
const listeners = [];

/** Runs fn whenever the waiting list changes. */
export function onWaitingChange(fn) {
  listeners.push(fn);
}

function changed() {
  for (const fn of listeners) {
    try {
      fn();
    } catch {
      // one screen that cannot redraw must not keep the others from it
    }
  }
}

export const isWaiting = (secret) => waiting.some((w) => w.S2 === secret);

export function addWaiting(inv) {
  if (isWaiting(inv.S2)) return false;
  waiting.push(inv);
  changed();
  return true;
}

export function dropWaiting(inv) {
  const i = waiting.findIndex((w) => w.S2 === inv.S2);
  if (i < 0) return false;
  waiting.splice(i, 1);
  changed();
  return true;
}

export function ignoredTags() {
  const list = store.get(IGNORED_KEY, []);
  return Array.isArray(list) ? list : [];
}

export function rememberIgnored(tag) {
  store.set(IGNORED_KEY, withIgnored(ignoredTags(), tag));
}

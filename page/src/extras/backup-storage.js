// Replacing this device's "vq." storage, for a restore and for erasing: the chats stop first
// so that none of them writes its old state back, and the replacement is made once more as
// the page goes away, after every other feature's last write.
import { rooms } from '../core/state.js';

/** Keys of the device itself: never backed up, never erased, never overwritten by a restore. */
export const DEVICE_KEYS = Object.freeze(['vq.cs', 'vq.autoDone', 'vq.autoShown']);

function vqItems() {
  const out = new Map();
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i);
    if (k !== null && k.startsWith('vq.')) out.set(k, localStorage.getItem(k));
  }
  return out;
}

/** Every "vq." item of local storage, key → stored text. */
export const storedItems = () => vqItems();

function clearExcept(keep) {
  for (const k of vqItems().keys()) if (!keep.has(k)) localStorage.removeItem(k);
}

/**
 * Removes every "vq." key not in `keep`, then writes the entries ([key, text]) as they are.
 * A write that fails (storage full) puts the old items back and throws: the device keeps
 * what it had rather than half of each.
 */
export function replaceItems(keep, entries) {
  const keepSet = new Set(keep);
  const before = vqItems();
  try {
    clearExcept(keepSet);
    for (const [k, v] of entries) localStorage.setItem(k, v);
  } catch (e) {
    try {
      clearExcept(keepSet);
      for (const [k, v] of before) if (!keepSet.has(k)) localStorage.setItem(k, v);
    } catch {
      // the old items did fit before; nothing better is left to try
    }
    throw e;
  }
}

/**
 * Makes the same replacement again when the page goes away. Registered now, so it runs after
 * every page-hide handler that was there before (history writes, the log) and has the last word.
 */
export function replaceAgainOnLeave(keep, entries) {
  window.addEventListener('pagehide', () => {
    try {
      replaceItems(keep, entries);
    } catch {
      // it fitted a moment ago; the page is leaving either way
    }
  });
}

/** Every chat stops for good and writes nothing more: its stored history is about to be replaced. */
export function stopChats() {
  for (const room of rooms.values()) {
    try {
      room.stop();
    } catch {
      // one room that cannot stop must not keep the others running
    }
    room.destroyed = true;
  }
}

// The disappearing-message timer: its choices and names, the bounds of a received value, and
// which of two settings is the newer. Pure: `node --test` imports it.

export const TTL_MAX_S = 90 * 86400;

/** [seconds, label] in the order the dialog offers them. */
export const TTLS = Object.freeze([
  [0, 'Off'],
  [3600, '1 hour'],
  [86400, '24 hours'],
  [604800, '7 days'],
  [2592000, '30 days'],
]);

/** Whole seconds within 0 … 90 days; anything that is not a finite number is 0 (off). */
export function clampTtl(v) {
  const n = typeof v === 'number' && Number.isFinite(v) ? Math.floor(v) : 0;
  return Math.min(TTL_MAX_S, Math.max(0, n));
}

/** The choice's label, or the rounded hours for any other value ("2 hours"). */
export function ttlName(seconds) {
  const s = clampTtl(seconds);
  const choice = TTLS.find(([v]) => v === s);
  return choice ? choice[1] : Math.round(s / 3600) + ' hours';
}

/**
 * The time a new setting is stamped with: now, but always after the setting it replaces, so
 * a change made on a device whose clock runs behind still wins over what it replaced.
 */
export function nextTtlAt(now, heldAt) {
  const held = typeof heldAt === 'number' && Number.isFinite(heldAt) ? heldAt : 0;
  return Math.max(now, held + 1);
}

/** The chat message that announces a new setting; it already carries the new timer. */
export const ttlNotice = (seconds) =>
  seconds > 0
    ? '⏱️ Disappearing messages are on: new messages are deleted after ' + ttlName(seconds) + '.'
    : '⏱️ Disappearing messages are off.';

export const ttlToast = (seconds) => (seconds > 0 ? 'Disappearing messages: ' + ttlName(seconds) : 'Disappearing messages off');

export const ttlIntro = (chatName) =>
  'New messages in “' + chatName + '” are deleted from every phone after the time you choose. Earlier messages stay. Anyone in the chat can change this.';

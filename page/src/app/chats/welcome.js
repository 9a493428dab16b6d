// The welcome pane beside the list. A first visit sees the steps to a first chat; a returning
// user with chats sees a quiet pane that points at the list. Desktops say "Click" where
// phones say "Tap".
import { $ } from '../../core/dom.js';
import { DESK } from '../../core/env.js';

/** "Click" with a mouse or under the desktop host, "Tap" on touch screens. */
export function pointerWord() {
  if (DESK) return 'Click';
  try {
    return window.matchMedia('(hover: hover) and (pointer: fine)').matches ? 'Click' : 'Tap';
  } catch {
    return 'Tap';
  }
}

/** The list's line when there are no chats. */
export function emptyListText() {
  return 'No chats yet. ' + pointerWord() + ' + to start one, or use the QR button to join a friend’s chat.';
}

/** Puts the right verb into the steps. */
export function wireWelcome() {
  for (const el of document.querySelectorAll('[data-tap]')) el.textContent = pointerWord();
}

/** Shows the steps only while there are no chats. */
export function markReturning(hasChats) {
  const pane = $('#empty');
  if (pane && pane.classList.contains('returning') !== hasChats) pane.classList.toggle('returning', hasChats);
}

// The action hook (window.vqAction): how the desktop host's poll, a clicked notification and
// the phone shell hand the page something to do. The first matching rule wins.
import { callHook } from './hooks.js';
import { IN_APP } from './env.js';
import { nat } from './nat.js';
import { chats, rooms } from './state.js';

const CALL_WORDS = new Set(['answer', 'ring', 'decline']);

// "ring:{…}" / "answer:{…}" from the desktop host; JSON that does not parse is ignored.
function deskCall(action) {
  const answer = action.startsWith('answer:');
  let info;
  try {
    info = JSON.parse(action.slice(answer ? 7 : 5));
  } catch {
    return;
  }
  if (info && typeof info === 'object' && !Array.isArray(info)) callHook('deskRing', info, answer);
}

function dispatch(a) {
  if (CALL_WORDS.has(a) && callHook('fakeShowing') && !callHook('ringing')) {
    if (a === 'answer') callHook('answerFake');
    else if (a === 'decline') callHook('endFake');
    return;
  }
  switch (a) {
    case 'okq':
      return callHook('okq');
    case 'bg':
      return callHook('bgModal');
    case 'about':
      return callHook('aboutModal');
    case 'settings':
      return callHook('settingsModal');
    case 'focus': // the host could not raise this window itself
      return window.focus();
  }
  if (a.startsWith('ring:') || a.startsWith('answer:')) return deskCall(a);
  switch (a) {
    case 'answer':
      return callHook('ringing') ? callHook('answerRinging') : undefined;
    case 'decline':
      return callHook('ringing') ? callHook('declineRinging') : undefined;
    case 'ring':
      return callHook('ringing') ? callHook('openRinging') : undefined;
    case 'sos':
      return undefined; // the SOS screen is already showing
  }
  // Anything else is a chat secret (a notification's tag): open that chat when it is saved.
  const room = rooms.get(a);
  if (room && chats.some((c) => c && c.secret === a)) callHook('openChat', room);
}

/**
 * Handles one action. Without an argument, the app shell is asked for its pending action
 * (command "p"); an ordinary browser has none to give.
 */
export function vqAction(action) {
  try {
    let a = action;
    if (a === undefined) a = IN_APP ? nat('p', '') : '';
    a = a === null || a === undefined ? '' : String(a);
    if (a) dispatch(a);
  } catch {
    // a failing screen must not break the host's poll that handed the action over
  }
}

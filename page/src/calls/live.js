// Which chats have a call going on, as their "live" announcements tell: behind the chat
// header's Join button.
import { active } from '../core/state.js';
import { tell } from '../relay/ui-callbacks.js';
import { liveCalls, LIVE_FRESH_MS } from './state.js';

function redraw(room) {
  if (active === room) tell('renderHeader', room);
}

const expiry = new Map(); // chat secret → timer that hides the Join button once the note is stale

export function noteLive(room, cid, video, n, now = Date.now()) {
  const count = Number.isInteger(n) && n > 0 ? Math.min(n, 99) : 1;
  const secret = room.chat.secret;
  liveCalls.set(secret, { cid, video: !!video, n: count, t: now });
  redraw(room);
  clearTimeout(expiry.get(secret));
  expiry.set(secret, setTimeout(() => {
    expiry.delete(secret);
    redraw(room);
  }, LIVE_FRESH_MS + 50));
}

/** The chat's call entry while it is fresh, else null. */
export function liveFor(room, now = Date.now()) {
  const e = room && liveCalls.get(room.chat.secret);
  return e && now - e.t < LIVE_FRESH_MS ? e : null;
}

export function forgetLive(room) {
  clearTimeout(expiry.get(room.chat.secret));
  expiry.delete(room.chat.secret);
  if (liveCalls.delete(room.chat.secret)) redraw(room);
}

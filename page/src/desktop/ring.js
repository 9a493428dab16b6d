// A call the desktop host rang for, handed over as "ring:{…}" (show it) or "answer:{…}"
// (the user clicked the ringing balloon: accept it). A ring that is over by now becomes a
// missed-call entry instead of an incoming screen.
import { callHook } from '../core/hooks.js';
import { rooms } from '../core/state.js';
import { toast } from '../core/ui.js';
import { clip } from '../core/format.js';
import { tell } from '../relay/ui-callbacks.js';

const RING_MS = 45000; // how long a call rings before it counts as missed
const MIN_SCREEN_MS = 5000; // an incoming screen stays up at least this long
const READY_WAIT_MS = 15000;
const READY_STEP_MS = 300;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The room's first ready broker link, checked every 300 ms for at most 15 s; false on time-out
// or when the room went away meanwhile.
async function linkReady(room, secret) {
  const start = Date.now();
  for (;;) {
    if (room.dead || rooms.get(secret) !== room) return false;
    if (room.anyReady()) return true;
    if (Date.now() - start >= READY_WAIT_MS) return false;
    await sleep(READY_STEP_MS);
  }
}

/** `info` is the host's RingInfo: secret, cid, from, name, video, t, chat. */
export async function deskRing(info, answer) {
  if (!info || typeof info !== 'object') return;
  const secret = String(info.secret || '');
  const room = rooms.get(secret);
  if (!room) return;
  const t = typeof info.t === 'number' && Number.isFinite(info.t) ? info.t : 0;
  const age = t ? Date.now() - t : 0;
  const caller = {
    cid: clip(info.cid, 30),
    from: clip(info.from, 40),
    name: clip(info.name, 40) || 'Guest',
    video: info.video === true,
  };

  if (age > RING_MS) {
    tell('logCall', room, { ...caller, dir: 'in', missed: true, t });
    callHook('openChat', room);
    toast('Missed call from ' + caller.name);
    return;
  }

  callHook('openChat', room);
  if (!(await linkReady(room, secret))) {
    if (!room.dead) toast('Could not connect in time to answer. Call back from the chat.');
    return;
  }
  if (callHook('inCall')) return;
  if (!callHook('ringing') || callHook('incomingCid') !== caller.cid) {
    if (callHook('ringing')) callHook('dismissIncoming', true);
    callHook('showIncoming', room, caller, Math.max(MIN_SCREEN_MS, RING_MS - age));
    if (!answer) callHook('ringStart', false);
  }
  if (answer) callHook('acceptCall');
}

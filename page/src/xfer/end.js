// How a transfer ends: closed after success, or failed (once) with the text the user sees.
import { tell } from '../relay/ui-callbacks.js';
import { CLOSE_LATER_MS, TX } from './limits.js';
import { setTx } from './paint.js';
import { sendFx } from './signal-send.js';
import { forget, xfers } from './state.js';

/** Forgets the transfer; its connection closes a moment later, so a last message still leaves. */
export function closeXfer(x) {
  forget(x);
  x.closed = true;
  clearInterval(x.watch);
  x.watch = null;
  if (x.dir === 'in' && x.m.att && x.m.att.x === x) x.m.att.x = null;
  const pc = x.pc;
  if (pc) {
    setTimeout(() => {
      try {
        pc.close();
      } catch {
        // already closed
      }
    }, CLOSE_LATER_MS);
  }
}

/**
 * Ends a transfer that did not finish. The other side is told with "stop" unless it is the
 * one that ended it (`quiet`). A receiver's card goes back to "ready" with the reason; a
 * sender shows "stopped" for that receiver.
 */
export function fxFail(x, reason, quiet = false) {
  if (x.closed) return;
  const att = x.m && x.m.att;
  const mine = x.dir === 'in' && !!att && att.x === x;
  closeXfer(x);
  if (!quiet) sendFx(x.room, x.sid, x.peer, 'stop');
  if (x.dir === 'in') {
    if (x.writer) x.writer.abort().catch(() => {});
    if (!mine) return;
    att.state = 'ready';
    att.err = reason;
    tell('attChanged', x.room, x.m);
  } else if (att) {
    setTx(x, TX.stopped, true);
  }
}

/** Fails every transfer of a message, either direction (the message was deleted). */
export function failAllOf(m, reason) {
  for (const x of [...xfers.values()]) if (x.m === m) fxFail(x, reason);
}

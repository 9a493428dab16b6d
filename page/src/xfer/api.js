// What the rest of the page uses of direct transfers.
import { isLive } from './state.js';
import { paintIn, paintTx } from './paint.js';

export { fxGet, fxCancel } from './receive.js';
export { fxSignal } from './signal.js';
export { canDisk } from './disk.js';
export { xfers } from './state.js';
export { sending } from './leave.js';

/** Repaints the card's progress of m now: the fetch under way, or the sending line. */
export function updateProg(room, m) {
  const att = m && m.att;
  if (!att) return;
  if (isLive(att.x) && att.x.dir === 'in') paintIn(att.x, true);
  if (att.tx) paintTx(room, m);
}

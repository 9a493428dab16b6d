// Paints progress into the widgets the attachment card made (att.ui on the receiving side,
// att.uiTx on the sending side). The chat may be closed: then there is nothing to paint.
import { clip } from '../core/format.js';
import { PAINT_EVERY_MS } from './limits.js';
import { receiveLine, sendLine } from './progress-text.js';

// At most every PAINT_EVERY_MS per transfer, unless forced.
function due(x, force) {
  const now = Date.now();
  if (!force && now - x.ui < PAINT_EVERY_MS) return false;
  x.ui = now;
  return true;
}

/** The receiver's progress line and bar. */
export function paintIn(x, force) {
  if (!due(x, force)) return;
  const ui = x.m.att && x.m.att.ui;
  if (!ui || !ui.line) return;
  ui.line.textContent = receiveLine(x.got, x.size, Date.now() - x.t0);
  if (ui.bar) ui.bar.value = x.size > 0 ? x.got / x.size : 0;
}

/** The sender's line: every receiver's progress. */
export function paintTx(room, m) {
  const att = m.att;
  if (!att || !att.tx || !att.uiTx) return;
  att.uiTx.textContent = sendLine(att.tx, (id) => clip(room.members.get(id)?.name, 40) || 'Guest');
}

/** Records what this sending transfer shows for its receiver, and paints it. */
export function setTx(x, text, force) {
  const att = x.m.att;
  if (!att) return;
  if (!(att.tx instanceof Map)) att.tx = new Map();
  att.tx.set(x.peer, text);
  if (due(x, force)) paintTx(x.room, x.m);
}

// Scheduling from the composer: holding the send button for 600 ms, or right-clicking it,
// opens "Schedule a message" with the composer's text. The hold swallows the click that
// would otherwise send at once; moving off the button before then cancels it. Listens on
// the document, so it follows the composer when its pane is rebuilt.
import { $ } from '../core/dom.js';
import { active } from '../core/state.js';
import { schedModal } from './sched-dialog.js';

export const HOLD_MS = 600;
const SWALLOW_MS = 800;

let hold = null; // { button, id, timer }
let swallow = false;
let swallowT = null;

const sendButtonOf = (t) => (t && typeof t.closest === 'function' ? t.closest('.cmp-send') : null);

function openFromComposer() {
  const field = $('#msgInput');
  if (active) schedModal(active, field ? field.value : '');
}

function cancelHold() {
  if (!hold) return;
  clearTimeout(hold.timer);
  hold = null;
}

function setSwallow(on) {
  clearTimeout(swallowT);
  swallow = on;
}

function fire() {
  hold = null;
  setSwallow(true);
  openFromComposer();
}

function outside(button, x, y) {
  const r = button.getBoundingClientRect();
  return x < r.left || x > r.right || y < r.top || y > r.bottom;
}

function onDown(e) {
  cancelHold();
  setSwallow(false);
  const button = sendButtonOf(e.target);
  if (!button || e.button !== 0 || button.hidden) return;
  hold = { button, id: e.pointerId, timer: setTimeout(fire, HOLD_MS) };
}

function onMove(e) {
  if (hold && e.pointerId === hold.id && outside(hold.button, e.clientX, e.clientY)) cancelHold();
}

function onOut(e) {
  if (hold && e.pointerId === hold.id && e.target === hold.button && !hold.button.contains(e.relatedTarget)) cancelHold();
}

function onUp(e) {
  if (hold && e.pointerId === hold.id) cancelHold();
  // the click that belongs to a fired hold comes right after the release
  if (swallow) swallowT = setTimeout(() => (swallow = false), SWALLOW_MS);
}

function onClick(e) {
  if (!swallow || !sendButtonOf(e.target)) return;
  setSwallow(false);
  e.preventDefault();
  e.stopPropagation();
}

function onContextMenu(e) {
  if (!sendButtonOf(e.target)) return;
  e.preventDefault();
  // a touch screen's own long press: the hold opens the dialog once, whichever comes first
  if (swallow && !hold) return;
  const holding = !!hold;
  cancelHold();
  if (holding) setSwallow(true);
  openFromComposer();
}

/** Installs the listeners; once, at start. */
export function wireSchedPress(doc = document) {
  doc.addEventListener('pointerdown', onDown, true);
  doc.addEventListener('pointermove', onMove, true);
  doc.addEventListener('pointerout', onOut, true);
  doc.addEventListener('pointerup', onUp, true);
  doc.addEventListener('pointercancel', (e) => {
    if (hold && e.pointerId === hold.id) cancelHold();
  }, true);
  doc.addEventListener('click', onClick, true);
  doc.addEventListener('contextmenu', onContextMenu, true);
}

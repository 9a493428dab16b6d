// Multi-selection: one at a time, in the open chat. While it is on, a tap on a message
// toggles it instead of opening the menu; the rows carry the "selected" class and the bar
// over the chat header counts them. It ends with its actions, with Cancel or Escape, and
// whenever the chat closes or another one opens.
import { active } from '../../core/state.js';
import { menuOpen, modalOpen } from '../../core/ui.js';
import { hooks } from '../../core/hooks.js';
import { rowOf } from '../timeline/timeline.js';
import { timelineEl } from '../timeline/dom.js';
import { ui } from '../../relay/ui-callbacks.js';

const sel = { on: false, room: null, ids: new Set() };
let changed = () => {};

/** `fn(count)` runs after every change: the number selected, or -1 when selection ended. */
export function onSelChange(fn) {
  changed = fn;
}

export const selecting = () => sel.on;
export const selRoom = () => (sel.on ? sel.room : null);
export const isSelected = (mid) => sel.on && sel.ids.has(mid);

function mark(mid, on) {
  const row = rowOf(mid);
  if (row) row.classList.toggle('selected', on);
}

function chatEl() {
  const tl = timelineEl();
  return tl ? tl.closest('#chat') : null;
}

function redraw() {
  const chat = chatEl();
  if (chat) chat.classList.toggle('selecting', sel.on);
  changed(sel.on ? sel.ids.size : -1);
}

/** Starts selecting in the open chat, with `m` selected (or nothing). */
export function selStart(room, m) {
  if (!room || room !== active) return;
  if (sel.on && sel.room !== room) selEnd();
  sel.on = true;
  sel.room = room;
  if (m && room.byId.get(m.mid) === m && !sel.ids.has(m.mid)) {
    sel.ids.add(m.mid);
    mark(m.mid, true);
  }
  redraw();
}

/** Selects or unselects a message of the chat being selected in. */
export function selToggle(room, m) {
  if (!sel.on || room !== sel.room || !m || room.byId.get(m.mid) !== m) return;
  const on = !sel.ids.has(m.mid);
  if (on) sel.ids.add(m.mid);
  else sel.ids.delete(m.mid);
  mark(m.mid, on);
  redraw();
}

export function selEnd() {
  if (!sel.on) return;
  for (const mid of sel.ids) mark(mid, false);
  sel.on = false;
  sel.room = null;
  sel.ids.clear();
  redraw();
}

/** The selected messages still here, in timeline order. */
export function selList() {
  if (!sel.on) return [];
  return sel.room.msgs.filter((m) => sel.ids.has(m.mid));
}

// In selection mode a tap anywhere on a message row toggles it: pictures, file cards and
// call entries inside the bubble do not open, save or call meanwhile.
function onTimelineClick(e) {
  if (!sel.on || sel.room !== active) return;
  const row = e.target.closest && e.target.closest('.msg-row');
  if (!row) return;
  e.preventDefault();
  e.stopPropagation();
  const m = sel.room.byId.get(row.dataset.mid);
  if (m) selToggle(sel.room, m);
}

function prune() {
  if (sel.room !== active) {
    selEnd();
    return;
  }
  let gone = false;
  for (const mid of sel.ids) {
    if (!sel.room.byId.has(mid)) {
      sel.ids.delete(mid);
      gone = true;
    }
  }
  if (gone) redraw();
}

let wiredOn = null;

export function wireSelection() {
  const tl = timelineEl();
  if (tl && wiredOn !== tl) {
    wiredOn = tl;
    tl.addEventListener('click', onTimelineClick, true);
  }
  // Escape ends the selection only when no dialog or menu is there to close first; seen
  // before the page-wide handler, which closes those.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !sel.on || modalOpen() || menuOpen()) return;
    e.stopPropagation(); // the key is spent: the phone shell must not go to the background
    selEnd();
  }, true);
  // A message that leaves its chat leaves the selection too; a whole redraw (history cleared,
  // settings applied) keeps only what is still there.
  const render = hooks.renderMsgs;
  if (typeof render === 'function') {
    hooks.renderMsgs = (...args) => {
      if (sel.on) prune();
      return render(...args);
    };
  }
  const removed = ui.msgRemoved;
  ui.msgRemoved = (room, mid) => {
    if (sel.on && room === sel.room && sel.ids.delete(mid)) redraw();
    removed(room, mid);
  };
}

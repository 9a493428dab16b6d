// The open chat's timeline: drawn whole when a chat opens, then kept up to date message by
// message (added, changed, removed, attachment arrived) without redrawing the rest.
import { h } from '../core/dom.js';
import { toast } from '../core/ui.js';
import { dayLabel } from '../core/format.js';
import { dlog } from '../core/log.js';
import { hooks, callHook } from '../core/hooks.js';
import { active } from '../core/state.js';
import { deps } from '../relay/room-deps.js';
import { ui, tell } from '../relay/ui-callbacks.js';
import { ensurePane, timelineEl } from './timeline-dom.js';
import { newDay, startsRun } from './timeline-runs.js';
import { buildRow, fillAtt, fillCard, fillMeta, fillReacts, fillText } from './timeline-row.js';
import { cleanCard } from './timeline-card-clean.js';
import { cardEl } from './timeline-cards.js';
import { vote } from './timeline-poll.js';
import { setPinLocal, pinMsg, pinList, renderPinBar } from './timeline-pins.js';
import { openMenu } from './timeline-menu.js';

export { cleanCard, cardEl, vote, setPinLocal, pinMsg, renderPinBar };

/** Closer to the bottom than this, a new message scrolls into view by itself. */
export const NEAR_BOTTOM_PX = 140;
const FLASH_MS = 1300;
const NOT_HERE = 'That message is not on this device';

let shown = null; // the room whose messages the timeline holds
const rows = new Map(); // message id → row element

const actions = (room) => ({
  menu: (m, bubble, e) => openMenu(room, m, bubble, e),
  react: (m, emoji) => {
    if (room.byId.get(m.mid) === m) room.react(m.mid, emoji);
  },
  jump: (mid) => jumpTo(mid),
});

function daySep(ts) {
  return h('div', { class: 'day-sep', role: 'separator' }, h('span', { text: dayLabel(ts) }));
}

const prevOf = (room, m) => {
  const i = room.msgs.indexOf(m);
  return i > 0 ? room.msgs[i - 1] : null;
};

const nearBottom = (tl) => tl.scrollHeight - tl.scrollTop - tl.clientHeight <= NEAR_BOTTOM_PX;
const toBottom = (tl) => {
  tl.scrollTop = tl.scrollHeight;
};

const isShown = (room) => !!room && room === active && room === shown;

/** Rebuilds the open chat's timeline and scrolls to the bottom. */
export function renderMsgs() {
  const tl = timelineEl();
  if (!tl) return;
  rows.clear();
  shown = active;
  const room = active;
  if (!room) {
    tl.replaceChildren();
    renderPinBar();
    return;
  }
  const on = actions(room);
  const frag = document.createDocumentFragment();
  let prev = null;
  for (const m of room.msgs) {
    try {
      if (newDay(prev, m)) frag.append(daySep(m.ts));
      const row = buildRow(room, m, prev, on);
      rows.set(m.mid, row);
      frag.append(row);
    } catch (e) {
      dlog('err', 'timeline: ' + (e && e.message));
    }
    prev = m;
  }
  tl.replaceChildren(frag);
  toBottom(tl);
  renderPinBar();
}

export function msgAdded(room, m) {
  callHook('sosCheck', room, m);
  if (!m.mine && typeof document !== 'undefined' && document.hidden) {
    dlog('msg', 'Message from ' + m.name + ' in ' + room.chat.name + ' (app hidden)');
  }
  if (room !== active) {
    tell('renderList');
    return;
  }
  if (shown !== room) {
    renderMsgs();
    tell('renderList');
    return;
  }
  const tl = timelineEl();
  if (!tl || rows.has(m.mid)) return;
  const near = nearBottom(tl);
  const prev = prevOf(room, m);
  if (newDay(prev, m)) tl.append(daySep(m.ts));
  const row = buildRow(room, m, prev, actions(room));
  rows.set(m.mid, row);
  tl.append(row);
  if (near || m.mine) toBottom(tl);
  renderPinBar();
  tell('renderList');
}

export function msgChanged(room, m) {
  if (!isShown(room)) return;
  const row = rows.get(m.mid);
  if (!row) return;
  fillText(row, m);
  fillMeta(row, m);
  fillReacts(row, m);
  if (m.card && m.card.type !== 'sticker') fillCard(room, row, m);
  if (pinList(room.chat).includes(m.mid)) renderPinBar();
}

export function attChanged(room, m) {
  if (!isShown(room)) return;
  const row = rows.get(m.mid);
  if (row) fillAtt(room, row, m);
}

export function msgRemoved(room, mid) {
  if (isShown(room)) {
    const row = rows.get(mid);
    if (row) {
      const before = row.previousElementSibling;
      const after = row.nextElementSibling;
      row.remove();
      rows.delete(mid);
      // A day left without messages loses its separator.
      if (before && before.classList.contains('day-sep') && (!after || after.classList.contains('day-sep'))) before.remove();
      if (after && after.classList.contains('msg-row')) regroup(room, after);
    }
    renderPinBar();
  }
  tell('renderList');
}

// The row after a removed one may now begin a run (or no longer): it is drawn again.
function regroup(room, rowEl) {
  const m = room.byId.get(rowEl.dataset.mid);
  if (!m) return;
  const prev = prevOf(room, m);
  if (startsRun(prev, m) === rowEl.classList.contains('run-start')) return;
  const fresh = buildRow(room, m, prev, actions(room));
  rowEl.replaceWith(fresh);
  rows.set(m.mid, fresh);
}

let flashT = null;

/** Scrolls a message to the middle of the view and flashes it. */
export function jumpTo(mid) {
  const row = isShown(active) ? rows.get(mid) : null;
  if (!row) {
    toast(NOT_HERE);
    return;
  }
  row.scrollIntoView({ behavior: 'smooth', block: 'center' });
  for (const r of document.querySelectorAll('.msg-row.flash')) r.classList.remove('flash');
  void row.offsetWidth; // restart the animation when the same row flashes again
  row.classList.add('flash');
  clearTimeout(flashT);
  flashT = setTimeout(() => row.classList.remove('flash'), FLASH_MS);
}

/** The row element of a message in the open chat (for features that decorate rows). */
export const rowOf = (mid) => rows.get(mid) || null;

// ---------------------------------------------------------------- wiring

Object.assign(ui, { msgAdded, msgChanged, msgRemoved, attChanged });
Object.assign(deps, { cleanCard, setPinLocal });

// Menus reach the pin as (room, message, on) or (message, on); without `on` it toggles.
function pinFromMenu(a, b, c) {
  const withRoom = a && a.chat && a.byId;
  const room = withRoom ? a : active;
  const m = withRoom ? b : a;
  let on = withRoom ? c : b;
  if (!room || !m) return;
  if (typeof on !== 'boolean') on = !pinList(room.chat).includes(m.mid);
  pinMsg(room, m, on);
}

Object.assign(hooks, { renderMsgs, jumpTo, renderPinBar, pinMsg: pinFromMenu, vote, cardEl, cleanCard, setPinLocal });

// The chat view builds the pane too; whichever module loads first makes the containers.
ensurePane();
hooks.wire.push(ensurePane);

// The open chat's timeline: drawn whole when a chat opens, then kept up to date message by
// message (added, changed, removed, attachment arrived) without redrawing the rest.
import { h } from '../../core/dom.js';
import { toast } from '../../core/ui.js';
import { dayLabel } from '../../core/format.js';
import { dlog } from '../../core/log.js';
import { hooks, callHook } from '../../core/hooks.js';
import { active } from '../../core/state.js';
import { deps } from '../../relay/room-deps.js';
import { ui, tell } from '../../relay/ui-callbacks.js';
import { ensurePane, timelineEl } from './dom.js';
import { newDay, startsRun } from './runs.js';
import { NEAR_BOTTOM_PX, nearBottom, neighbours, insertPlan } from './place.js';
import { buildRow, fillAtt, fillCard, fillMeta, fillReacts, fillText } from './row.js';
import { cleanCard } from './card-clean.js';
import { cardEl } from './cards.js';
import { vote } from './poll.js';
import { setPinLocal, pinMsg, pinList, renderPinBar } from './pins.js';
import { openMenu } from './menu.js';
import { jumpArrived, jumpCheck, jumpMount, jumpReset } from './jump.js';
import { dropEmptyHint, showEmptyHint } from './empty-hint.js';

export { cleanCard, cardEl, vote, setPinLocal, pinMsg, renderPinBar, NEAR_BOTTOM_PX };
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

const isShown = (room) => !!room && room === active && room === shown;

// ---------------------------------------------------------------- scrolling
// Reading the scroll geometry right after changing the timeline makes the browser lay it
// out there and then, once per message. So whether the view follows new messages is kept
// from the scroll events, and the view moves at most once per animation frame, when the
// browser lays the page out anyway.

let follow = true; // at (or near) the bottom: new messages scroll into view
let autoTop = -1; // where the last automatic scroll left the view
let toEnd = false; // the next frame scrolls to the bottom
let held = null; // { el, top }: an element kept in place while older rows go in above it
let frame = 0;
const watched = new WeakSet();

function watch(tl) {
  if (watched.has(tl)) return;
  watched.add(tl);
  tl.addEventListener('scroll', () => {
    jumpCheck(tl);
    // Our own scroll, seen after more rows came in, still follows; only the user moves away.
    if (toEnd || tl.scrollTop === autoTop) return;
    autoTop = -1;
    follow = nearBottom(tl.scrollHeight, tl.scrollTop, tl.clientHeight);
  }, { passive: true });
  // A view at the bottom stays there when something below it grows without a scroll event:
  // a picture that finished loading, a row that changed, the box itself getting shorter
  // (a taller composer, the pin bar).
  tl.addEventListener('load', keepBottom, true);
  if (typeof ResizeObserver === 'function') new ResizeObserver(keepBottom).observe(tl);
}

function keepBottom() {
  if (follow) scrollToEnd();
}

function toBottom(tl) {
  tl.scrollTop = tl.scrollHeight;
  autoTop = tl.scrollTop;
  follow = true;
}

function soon() {
  if (!frame) frame = requestAnimationFrame(settle);
}

function settle() {
  frame = 0;
  const tl = timelineEl();
  const keep = held;
  held = null;
  if (tl && toEnd) toBottom(tl);
  else if (tl && keep && keep.el.isConnected) {
    const moved = keep.el.getBoundingClientRect().top - keep.top;
    if (moved) {
      tl.scrollTop += moved;
      autoTop = tl.scrollTop;
    }
  }
  toEnd = false;
  if (tl && keep) tl.style.overflowAnchor = '';
}

function scrollToEnd() {
  toEnd = true;
  soon();
}

// The "jump to newest" button: straight down to the newest message, which is then followed.
function jumpToNewest() {
  jumpReset();
  const tl = timelineEl();
  if (tl) tl.focus({ preventScroll: true });
  scrollToEnd();
}

/** The first element of the timeline that shows at its top edge, or null. */
function topElement(tl) {
  const top = tl.getBoundingClientRect().top;
  const kids = tl.children;
  let lo = 0;
  let hi = kids.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (kids[mid].getBoundingClientRect().bottom <= top) lo = mid + 1;
    else hi = mid;
  }
  return kids[lo] || null;
}

// Rows about to go in above the view: the element at the top of the view stays where it
// is. The browser's own scroll anchoring would do it too, but not at the very top and not
// everywhere, so it is off until the frame has put the view back.
function holdView(tl) {
  if (held || toEnd) return;
  const el = topElement(tl);
  if (!el) return;
  held = { el, top: el.getBoundingClientRect().top };
  tl.style.overflowAnchor = 'none';
  soon();
}

// ---------------------------------------------------------------- drawing

/** Rebuilds the open chat's timeline and scrolls to the bottom. */
export function renderMsgs() {
  const tl = timelineEl();
  if (!tl) return;
  watch(tl);
  rows.clear();
  held = null;
  toEnd = false;
  tl.style.overflowAnchor = '';
  shown = active;
  const room = active;
  if (!room) {
    dropEmptyHint();
    tl.replaceChildren();
    jumpReset();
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
  dropEmptyHint();
  tl.replaceChildren(frag);
  if (!room.msgs.length) showEmptyHint(tl, room);
  toBottom(tl);
  jumpMount(tl, jumpToNewest);
  jumpReset();
  renderPinBar();
}

/** The first drawn row after position `at` of the room's messages: { next, row } or null. */
function drawnAfter(room, at) {
  const msgs = room.msgs;
  for (let i = at + 1; i < msgs.length; i++) {
    const row = rows.get(msgs[i].mid);
    if (row) return { next: msgs[i], row };
  }
  return null;
}

function addRow(room, m, prev) {
  const row = buildRow(room, m, prev, actions(room));
  rows.set(m.mid, row);
  return row;
}

// An older message (a catch-up) goes in before the next message's row, with the day
// separators around it set right; the next row may now continue m's run, or begin one.
function insertRow(room, m, prev, { next, row: nextRow }) {
  const before = nextRow.previousElementSibling;
  const nextSep = before && before.classList.contains('day-sep') ? before : null;
  const plan = insertPlan(prev, m, next, !!nextSep);
  const row = addRow(room, m, prev);
  const at = plan.before === 'sep' ? nextSep : nextRow;
  if (plan.sep) at.before(daySep(m.ts), row);
  else at.before(row);
  if (plan.addNextSep) nextRow.before(daySep(next.ts));
  regroup(room, nextRow, m);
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
  dropEmptyHint();
  watch(tl);
  const { at, prev } = neighbours(room.msgs, m);
  const after = at >= 0 ? drawnAfter(room, at) : null;
  if (after) {
    // The user's view stays: at the bottom when it was there, else on what it showed.
    if (follow) scrollToEnd();
    else holdView(tl);
    insertRow(room, m, prev, after);
  } else {
    if (newDay(prev, m)) tl.append(daySep(m.ts));
    tl.append(addRow(room, m, prev));
    if (follow || m.mine) scrollToEnd();
    else {
      // Someone else's message below a view scrolled up: counted on the jump button.
      jumpArrived();
      jumpCheck(tl);
    }
  }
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
  keepBottom();
}

export function attChanged(room, m) {
  if (!isShown(room)) return;
  const row = rows.get(m.mid);
  if (row) fillAtt(room, row, m);
  keepBottom();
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
      if (!room.msgs.length) showEmptyHint(timelineEl(), room);
    }
    renderPinBar();
  }
  tell('renderList');
}

// A row whose previous message changed may now begin a run (or no longer): it is drawn
// again. `prev` is the message now before it, when the caller knows it.
function regroup(room, rowEl, prev) {
  const m = room.byId.get(rowEl.dataset.mid);
  if (!m) return;
  if (prev === undefined) prev = neighbours(room.msgs, m).prev;
  if (startsRun(prev, m) === rowEl.classList.contains('run-start')) return;
  const fresh = buildRow(room, m, prev, actions(room));
  rowEl.replaceWith(fresh);
  rows.set(m.mid, fresh);
  if (held && held.el === rowEl) held.el = fresh;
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

// The page's shared surfaces: the one toast (lines that follow each other each readable), the one
// modal layer, the one popup menu and the warning banners, plus the page-wide dismissal (clicks
// outside, Escape).
import { h, icEl } from './dom.js';
import { IN_APP } from './env.js';
import { nat } from './nat.js';
import { placeMenu } from './menu-place.js';
import { TOAST_MS, toastEarlier, toastNext } from './toast-lines.js';

// ---------------------------------------------------------------- toast

let toastEl = null;
let lines = { earlier: [], current: null };
let hideTimer = null;
let dropTimer = null;

// The earlier lines stand above the text, drawn from an attribute, so the toast's text stays
// the newest line alone.
function paintEarlier() {
  if (lines.earlier.length) toastEl.setAttribute('data-earlier', lines.earlier.map((l) => l.text).join('\n'));
  else toastEl.removeAttribute('data-earlier');
  clearTimeout(dropTimer);
  if (!lines.earlier.length) return;
  dropTimer = setTimeout(() => {
    lines = { ...lines, earlier: toastEarlier(lines.earlier, Date.now()) };
    paintEarlier();
  }, Math.max(0, lines.earlier[0].end - Date.now()));
}

/**
 * Shows one line for 3.2 s. A newer line shows at once; the one it replaced stays above it
 * for the rest of its own time, so each can be read. A repeat of the same line starts its
 * time anew.
 */
export function toast(text) {
  if (!toastEl) {
    toastEl = h('div', { id: 'toast', class: 'toast', role: 'status', 'aria-live': 'polite' });
    document.body.append(toastEl);
  }
  const line = text === null || text === undefined ? '' : String(text);
  lines = toastNext(lines, line, Date.now());
  toastEl.textContent = line;
  toastEl.classList.add('show');
  paintEarlier();
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    toastEl.classList.remove('show');
    lines = { earlier: [], current: null };
    paintEarlier();
  }, TOAST_MS);
}

// ---------------------------------------------------------------- modal

let modalEl = null;
let modalSeq = 0;
const modalClosers = [];

function modalLayer() {
  if (!modalEl) {
    modalEl = h('div', { id: 'modal', class: 'modal', hidden: true });
    // Only a press on the dimmed backdrop itself closes; presses inside the card do not.
    modalEl.addEventListener('mousedown', (e) => {
      if (e.target === modalEl) closeModal();
    });
    document.body.append(modalEl);
  }
  return modalEl;
}

/** A plain button of the modal style; classes in use: "ghost" and "danger". */
export function btn(label, handler, cls) {
  return h('button', { type: 'button', class: cls ? 'btn ' + cls : 'btn', onclick: handler || null }, label);
}

/** Fills the one modal layer with a dialog card: title, body, actions and a close button. */
export function openModal(title, body, actions = []) {
  const layer = modalLayer();
  const titleId = 'modal-title-' + ++modalSeq;
  const card = h(
    'div',
    { class: 'card', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': titleId },
    h(
      'div',
      { class: 'card-head' },
      h('h2', { id: titleId, text: title }),
      h('button', { type: 'button', class: 'card-x', 'aria-label': 'Close', title: 'Close', onclick: closeModal }, '✕'),
    ),
    h('div', { class: 'card-body' }, body),
    actions && actions.length ? h('div', { class: 'card-actions' }, actions) : null,
  );
  layer.replaceChildren(card);
  layer.hidden = false;
  // The first field gets the focus once the card is laid out, unless the user (or a fast typist's
  // first keystrokes) already put it somewhere inside the card: stealing it would send the typing
  // into the wrong field.
  setTimeout(() => {
    if (!card.isConnected || card.contains(document.activeElement)) return;
    const field = card.querySelector('input, textarea, select');
    if (field) field.focus();
  }, 30);
  return card;
}

/** Hides and empties the modal layer and stops whatever the dialog left running (camera scans). */
export function closeModal() {
  if (modalEl) {
    modalEl.hidden = true;
    modalEl.replaceChildren();
  }
  for (const fn of modalClosers) {
    try {
      fn();
    } catch {
      // one failing closer must not keep the others from running
    }
  }
}

/** Registers something to stop whenever the modal closes (the QR camera scan does). */
export function onModalClose(fn) {
  modalClosers.push(fn);
}

export const modalOpen = () => !!modalEl && !modalEl.hidden;

// ---------------------------------------------------------------- popup menu

let menuEl = null;
let menuAt = null; // where the open menu was asked for: placed again when the window changes size

function menuLayer() {
  if (!menuEl) {
    menuEl = h('div', { id: 'menu', class: 'menu', role: 'menu', hidden: true });
    document.body.append(menuEl);
    let frame = 0;
    window.addEventListener('resize', () => {
      if (!frame) frame = requestAnimationFrame(() => {
        frame = 0;
        if (menuOpen() && menuAt) placeAt(menuEl, menuAt);
      });
    }, { passive: true });
  }
  return menuEl;
}

// Measured once, with the opening animation held off: its first frame is scaled down, and a
// size read then is too small by that much, which let menus run past the edges.
function placeAt(m, at) {
  m.style.animation = 'none';
  m.style.maxWidth = '';
  m.style.maxHeight = '';
  m.style.left = '0px';
  m.style.top = '0px';
  const { width, height } = m.getBoundingClientRect();
  const p = placeMenu({ ...at, w: width, h: height, vw: window.innerWidth, vh: window.innerHeight });
  m.style.maxWidth = p.maxWidth + 'px';
  m.style.maxHeight = p.maxHeight + 'px';
  m.style.left = p.left + 'px';
  m.style.top = p.top + 'px';
  // It grows out of the point it was opened from.
  const origin = (v, lo, size) => Math.max(0, Math.min(Math.round(v - lo), Math.ceil(size))) || 0;
  m.style.transformOrigin = origin(at.x, p.left, Math.min(width, p.maxWidth)) + 'px ' + origin(at.y, p.top, Math.min(height, p.maxHeight)) + 'px';
  m.style.animation = '';
}

/**
 * Fills the one popup menu with the items and places it at (x, y), kept 8 px inside the
 * window on every side. It opens downward, or upward (foot at `opts.flipY`, default y) when
 * there is no room below; `opts.up` prefers upward. A menu taller than the window scrolls.
 */
export function showMenu(x, y, items, opts) {
  const { flipY, up } = opts || {};
  const m = menuLayer();
  m.replaceChildren(...(items || []).filter(Boolean));
  m.scrollTop = 0;
  m.hidden = false;
  menuAt = { x: Number(x), y: Number(y), flipY: flipY === undefined ? undefined : Number(flipY), up: !!up };
  placeAt(m, menuAt);
  return m;
}

export function hideMenu() {
  if (menuEl) menuEl.hidden = true;
}

export const menuOpen = () => !!menuEl && !menuEl.hidden;

/** A menu row; choosing it hides the menu first, then runs the handler. `red` marks destructive rows. */
export function mi(icon, label, handler, red) {
  return h(
    'button',
    {
      type: 'button',
      role: 'menuitem',
      class: red ? 'mi red' : 'mi',
      onclick: () => {
        hideMenu();
        if (handler) handler();
      },
    },
    icEl(icon, 20),
    h('span', { text: label }),
  );
}

// ---------------------------------------------------------------- banners

/** A warning line at the top of the page body; a later banner goes above an earlier one. */
export function warnBanner(text) {
  const el = h('div', { class: 'banner', role: 'alert' }, icEl('alert', 18), h('span', { text }));
  document.body.prepend(el);
  return el;
}

// ---------------------------------------------------------------- dismissal

const outside = []; // { inside(target) → bool, hide() }
const escapers = []; // () → true when it closed something

/** Hides a floating panel on any click outside it (seen before any other handler) and on Escape. */
export function addDismiss(inside, hide) {
  outside.push({ inside, hide });
  escapers.push(hide);
}

/** Runs on Escape; returns true when it closed something. */
export function onEscape(fn) {
  escapers.push(fn);
}

function runSafe(fn) {
  try {
    return fn();
  } catch {
    return false;
  }
}

/** Installs the page-wide click and Escape handling; once, at start. */
export function installDismissal() {
  addDismiss((t) => !!menuEl && menuEl.contains(t), () => {
    const was = menuOpen();
    hideMenu();
    return was;
  });
  // Capture on the window: seen before any other handler on the page.
  window.addEventListener(
    'click',
    (e) => {
      for (const d of outside) if (!runSafe(() => d.inside(e.target))) runSafe(d.hide);
    },
    true,
  );
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    let closed = false;
    if (modalOpen()) {
      closeModal();
      closed = true;
    }
    for (const fn of escapers) if (runSafe(fn)) closed = true;
    // With nothing left to close, the app shell decides (the phone goes to the background).
    if (!closed && IN_APP) nat('x', '');
  });
}

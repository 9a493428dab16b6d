// The lock screen: a full-screen layer over the whole page with the PIN entry and a keypad.
// An incoming call, a running call, the SOS alarm and the fake call stay above it; everything
// else stays below and cannot be reached until the right PIN is typed. The typed digits live
// only in this closure and are dropped after every try.
import { h, icEl } from '../core/dom.js';
import { hooks } from '../core/hooks.js';
import { readLock, pinMatches } from './lock-store.js';
import { PIN_MAX, PIN_MIN, dotCount, newTries, rightPin, waitLeft, waitLine, wrongPin } from './lock-rules.js';
import { sosKey } from './lock-sos.js';
import { forgotPin, forgotShowing } from './lock-forgot.js';

// Screens that show above the lock; while one does, the keyboard is theirs.
const ABOVE = '.incoming, .fake-call, .c3:not(.min), .sos-alarm';
const BELOW = ['#app', '#modal', '#menu'];

// Wrong PINs in a row and the wait they started: in memory only, across lock screens.
const tries = newTries();
let cur = null;

export const lockShowing = () => !!cur;
const aboveShowing = () => !!document.querySelector(ABOVE);

// Everything below cannot take the focus or clicks while the lock shows.
function setBelowInert(on) {
  for (const sel of BELOW) {
    const el = document.querySelector(sel);
    if (el) el.inert = on;
  }
}

function keyBtn(label, aria, onPress, cls) {
  return h('button', { type: 'button', class: 'lk-key' + (cls ? ' ' + cls : ''), 'aria-label': aria, onclick: onPress }, label);
}

function digitKey(d) {
  return keyBtn(h('span', { class: 'lk-digit', text: d }), d, () => press(d));
}

/** Shows the lock screen; nothing when the lock is off or the screen already shows. */
export function showLock() {
  const rec = readLock();
  if (cur || !rec) return;
  const dots = h('div', { class: 'lk-dots', role: 'img' });
  const line = h('p', { class: 'lk-line', role: 'status', 'aria-live': 'polite' });
  const left = h('div', { class: 'lk-left' });
  const pad = h(
    'div',
    { class: 'lk-pad' },
    ['1', '2', '3', '4', '5', '6', '7', '8', '9'].map(digitKey),
    left,
    digitKey('0'),
    keyBtn('⌫', 'Delete', () => erase(), 'lk-fn'),
  );
  const el = h(
    'div',
    { class: 'lk', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Velquin is locked', tabindex: '-1' },
    h(
      'div',
      { class: 'lk-inner' },
      h('div', { class: 'lk-badge', 'aria-hidden': 'true' }, icEl('lock', 30)),
      h('h1', { class: 'lk-title', text: 'Velquin is locked' }),
      h('p', { class: 'lk-hint', text: 'Enter your PIN' }),
      dots,
      line,
      pad,
      h('button', { type: 'button', class: 'lk-forgot', text: 'Forgot PIN?', onclick: () => forgotPin() }),
    ),
  );
  cur = { el, dots, line, left, leftKind: '', entry: '', busy: false, n: rec.n || PIN_MIN, sos: null };
  document.body.append(el);
  document.body.classList.add('vq-locked');
  setBelowInert(true);
  drawDots();
  drawLeftKey();
  // At start the lock shows before the chats exist; the safety chat is known once they do.
  setTimeout(drawLeftKey, 0);
  el.focus({ preventScroll: true });
}

function unlock() {
  if (!cur) return;
  if (cur.sos) cur.sos.cancel();
  cur.el.remove();
  cur = null;
  rightPin(tries);
  document.body.classList.remove('vq-locked');
  setBelowInert(false);
}

function say(text, tone) {
  cur.line.textContent = text || '';
  cur.line.className = 'lk-line' + (tone ? ' ' + tone : '');
}

function drawDots() {
  const typed = cur.entry.length;
  cur.dots.replaceChildren(...Array.from({ length: dotCount(typed) }, (_, i) => h('span', { class: i < typed ? 'lk-dot on' : 'lk-dot' })));
  cur.dots.setAttribute('aria-label', typed === 1 ? '1 digit typed' : typed + ' digits typed');
}

// "SOS" when a safety chat is set and exists, else "OK".
function drawLeftKey() {
  if (!cur) return;
  const room = typeof hooks.safetyRoom === 'function' ? hooks.safetyRoom() : null;
  const kind = room ? 'sos' : 'ok';
  if (kind === cur.leftKind) return;
  if (cur.sos) cur.sos.cancel();
  cur.sos = null;
  cur.leftKind = kind;
  if (kind === 'sos') {
    cur.sos = sosKey((text, tone) => cur && say(text, tone));
    cur.left.replaceChildren(cur.sos.el);
  } else {
    cur.left.replaceChildren(keyBtn('OK', 'OK', () => ok(), 'lk-fn lk-ok'));
  }
}

function edited() {
  say('');
  drawDots();
}

function press(d) {
  if (!cur || cur.busy) return;
  if (cur.entry.length < PIN_MAX) cur.entry += d;
  edited();
  if (cur.entry.length === cur.n) attempt();
}

function erase() {
  if (!cur || cur.busy) return;
  cur.entry = cur.entry.slice(0, -1);
  edited();
}

function ok() {
  if (!cur || cur.busy) return;
  if (cur.entry.length >= PIN_MIN) attempt();
  else say('Enter your PIN');
}

async function attempt() {
  const left = waitLeft(tries, Date.now());
  if (left) {
    cur.entry = '';
    drawDots();
    say(waitLine(left), 'bad');
    return;
  }
  const here = cur;
  const pin = here.entry;
  here.busy = true;
  let match = false;
  try {
    const rec = readLock();
    // a lock turned off meanwhile (another tab) has nothing left to guard
    match = !rec || (await pinMatches(pin, rec));
  } finally {
    here.busy = false;
  }
  if (cur !== here) return;
  if (match) {
    unlock();
    return;
  }
  here.entry = '';
  drawDots();
  say(wrongPin(tries, Date.now()), 'bad');
  here.dots.classList.remove('shake');
  void here.dots.offsetWidth; // restart the animation
  here.dots.classList.add('shake');
}

// The keyboard's digits, Backspace and Enter reach the lock before any other handler.
function onKey(e) {
  if (!cur || forgotShowing() || aboveShowing()) return;
  if (e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
  const k = e.key;
  if (/^[0-9]$/.test(k)) press(k);
  else if (k === 'Backspace') erase();
  else if (k === 'Enter' && !(e.target instanceof HTMLButtonElement && cur.el.contains(e.target))) ok();
  else {
    // the page below must not act on keys meant for it; the browser's own keys still work
    if (k !== 'Tab' && k !== 'Escape' && k !== 'Enter') e.stopImmediatePropagation();
    return;
  }
  e.preventDefault();
  e.stopImmediatePropagation();
}

// A dialog that opens below the lock (the first-run popups) must not pull the focus down there.
function onFocusIn(e) {
  if (!cur || forgotShowing() || aboveShowing() || cur.el.contains(e.target)) return;
  cur.el.focus({ preventScroll: true });
}

window.addEventListener('keydown', onKey, true);
document.addEventListener('focusin', onFocusIn, true);

// The incoming-call screen: who calls, in which chat, and a knob that must really be slid:
// up answers, down declines, a short slide springs back and a tap does nothing, so a phone
// in a pocket never answers by itself; a tap only says how to answer. Arrow up and down
// answer and decline from a keyboard.
import { h, icEl } from '../core/dom.js';
import { toast } from '../core/ui.js';
import { avatar } from '../app/identity/avatar.js';

const SLIDE_HOW = 'Slide up to answer, down to decline';
const TAP_PX = 6; // a press that moved less than this was a tap, not a slide

let el = null;
let keyHandler = null;

/** Shows the screen for the ring `inc` (`label` and `sub` replace the two lines of text); `onAnswer` and `onDecline` run at most once. */
export function showIncomingScreen(inc, onAnswer, onDecline) {
  hideIncomingScreen();
  let done = false;
  const finish = (fn) => {
    if (done) return;
    done = true;
    if (navigator.vibrate) {
      try {
        navigator.vibrate(30);
      } catch {
        // vibration is a courtesy
      }
    }
    fn();
  };
  const kind = inc.video ? 'video call' : 'voice call';
  const knob = h('button', { type: 'button', class: 'inc-knob', 'aria-label': SLIDE_HOW }, icEl(inc.video ? 'video' : 'phone', 26));
  const track = h(
    'div',
    { class: 'inc-track' },
    h('div', { class: 'inc-hint inc-hint-up' }, icEl('phone', 16), h('span', { text: 'Answer' })),
    knob,
    h('div', { class: 'inc-hint inc-hint-down' }, icEl('hangup', 16), h('span', { text: 'Decline' })),
  );
  el = h(
    'div',
    { id: 'incoming', class: 'incoming', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Incoming call' },
    h('div', { class: 'inc-label', text: inc.label || 'Velquin ' + kind }),
    h('div', { class: 'inc-avatar' }, avatar(inc.name, inc.color, 120)),
    h('div', { class: 'inc-name', text: inc.name }),
    h('div', { class: 'inc-sub', text: inc.sub || (inc.video ? 'Video call · ' : 'Audio call · ') + inc.room.chat.name }),
    track,
  );
  document.body.append(el);
  slideKnob(track, knob, () => finish(onAnswer), () => finish(onDecline));
  keyHandler = (e) => {
    if (e.key === 'ArrowUp') {
      e.preventDefault();
      finish(onAnswer);
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      finish(onDecline);
    }
  };
  document.addEventListener('keydown', keyHandler, true);
  knob.focus({ preventScroll: true });
}

export function hideIncomingScreen() {
  if (keyHandler) document.removeEventListener('keydown', keyHandler, true);
  keyHandler = null;
  if (el) el.remove();
  el = null;
}

export const incomingShowing = () => !!el;

/** How far the knob must travel: the smaller of 85 % of its half-travel and 82 px. */
export const slideNeeded = (halfTravel) => Math.min(0.85 * halfTravel, 82);

function slideKnob(track, knob, up, down) {
  let startY = 0;
  let dy = 0;
  let id = null;
  const half = () => Math.max(1, (track.clientHeight - knob.offsetHeight) / 2);
  const move = (y) => {
    const lim = half();
    dy = Math.max(-lim, Math.min(lim, y - startY));
    knob.style.transform = `translateY(${dy}px)`;
  };
  knob.addEventListener('pointerdown', (e) => {
    id = e.pointerId;
    startY = e.clientY;
    dy = 0;
    knob.setPointerCapture(id);
    knob.classList.add('dragging');
  });
  knob.addEventListener('pointermove', (e) => {
    if (e.pointerId === id) move(e.clientY);
  });
  const release = (e) => {
    if (e.pointerId !== id) return;
    id = null;
    knob.classList.remove('dragging');
    const need = slideNeeded(half());
    if (dy <= -need) up();
    else if (dy >= need) down();
    else {
      knob.style.transform = '';
      // a click on a computer answers nothing either, but it should not feel broken
      if (Math.abs(dy) < TAP_PX) toast(SLIDE_HOW);
    }
    dy = 0;
  };
  knob.addEventListener('pointerup', release);
  knob.addEventListener('pointercancel', release);
}

// The daily "Are you OK?" check: at the chosen time the question is asked once a day (with a
// notification); an answer tells the chosen chat, and no answer within the chosen wait warns
// it once, with where I am. Today's record ("vq.okDay") survives reloads, so the question and
// the warning come at most once a day.
import { $, h } from '../core/dom.js';
import { btn, closeModal, modalOpen, openModal, toast } from '../core/ui.js';
import { store } from '../core/store.js';
import { DESK, IN_APP } from '../core/env.js';
import { nat, appNote } from '../core/nat.js';
import { me } from '../core/state.js';
import { locSendOnce } from '../loc/api.js';
import { greeting, okDayKey, okStep, okWarnText, OK_NOTE, OK_QUESTION, OK_SENT } from './rules.js';
import { roomFor, safe } from './settings.js';
import { sendSafety } from './send.js';

const KEY = 'vq.okDay';

const record = () => {
  const r = store.get(KEY, null);
  return r && typeof r === 'object' && !Array.isArray(r) ? r : null;
};

const questionShown = () => !!$('.ok-ask');

function notifyAsk() {
  if (DESK) {
    nat('n', 'okq\nVelquin\n' + OK_NOTE);
    return;
  }
  if (IN_APP) {
    appNote('okq', 'Velquin', OK_NOTE);
    return;
  }
  if (typeof Notification !== 'function' || Notification.permission !== 'granted') return;
  try {
    const n = new Notification('Velquin', { body: OK_NOTE, tag: 'okq' });
    n.onclick = () => {
      window.focus();
      okAsk(true);
      n.close();
    };
  } catch {
    // a refused notification leaves the question on the page
  }
}

function answer(fn) {
  const r = record();
  if (r) store.set(KEY, { ...r, answered: true });
  closeModal();
  fn();
}

/**
 * Asks the question: a notification unless `quiet`, then the dialog, unless another dialog is
 * open (the next clock run asks again) or the question is already on screen.
 */
export function okAsk(quiet) {
  const ok = safe().ok;
  const room = roomFor(ok.chat);
  if (!room) return;
  if (!quiet) notifyAsk();
  if (questionShown() || modalOpen()) return;
  const body = h('div', { class: 'ok-ask' },
    h('div', { class: 'ok-wave', 'aria-hidden': 'true', text: '👋' }),
    h('p', { class: 'ok-hello', text: greeting(new Date().getHours(), me ? me.name : '') }),
    h('p', { class: 'ok-hint', text: 'Tap “I’m OK” so your family knows you are fine today.' }));
  openModal(OK_QUESTION, body, [
    btn('I need help', () => answer(() => locSendOnce(room, 'sos')), 'danger'),
    btn('I’m OK 👍', () => answer(() => {
      room.sendMsg({ text: OK_SENT });
      toast('Sent: I’m OK');
    })),
  ]);
}

/** The question again, without another notification, while it waits for an answer (the "okq" action). */
export function okReopen() {
  const r = record();
  if (r && !r.answered && !r.warned) okAsk(true);
}

/** One clock run of the daily check. */
export async function okTick() {
  const ok = safe().ok;
  if (!ok.on || !roomFor(ok.chat)) return;
  const now = Date.now();
  const rec = record();
  const step = okStep(rec, { now, time: ok.time, waitMin: ok.wait });
  if (step === 'ask') {
    store.set(KEY, { day: okDayKey(new Date(now)), asked: now, answered: false, warned: false });
    okAsk(false);
  } else if (step === 'remind') {
    if (!questionShown()) okAsk(true);
  } else if (step === 'warn') {
    store.set(KEY, { ...rec, warned: true });
    if (questionShown()) closeModal();
    await sendSafety(ok.chat, okWarnText(me ? me.name : 'Someone', rec.asked), true);
  }
}

// The red SOS alarm: raised for a fresh SOS from someone else, with the siren. Each SOS on
// screen has its own card and ends only by one of its buttons; an SOS from another member
// shows beside the others, a newer one from the same member takes the place of theirs. While
// any is unanswered, the siren comes back after 3 minutes of quiet, for at least 30 minutes
// from the SOS. An alarm shown and closed is remembered ("vq.sosDone", the newest 60 ids),
// so the same SOS never rings again, not even after a reload.
import { h, icEl } from '../core/dom.js';
import { toast } from '../core/ui.js';
import { store } from '../core/store.js';
import { callHook } from '../core/hooks.js';
import { dlog } from '../core/log.js';
import { me, rooms } from '../core/state.js';
import { locOpen, webMapLink } from '../loc/api.js';
import {
  SOS_FRESH_MS, SOS_QUIET_MS, addDone, comingText, firstName, namesLine, sosAge, sosRepeats, sosRings, sosWhere,
} from './rules.js';
import { sirenStart, sirenStop } from './siren.js';
import { offsetOf } from '../relay/room-clocks.js';

const DONE_KEY = 'vq.sosDone';
const AGE_EVERY_MS = 15000;
const MAP_ZOOM = 16;

/** The alarms on screen, oldest first: { room, m, since, el, age }; `since` is when the SOS came, by this clock. */
let alarms = [];
/** The red layer that holds their cards, with the timer of the age lines; null while none shows. */
let screen = null;
let repeatT = null;

/** The newest SOS on screen, or null. */
export const sosShowing = () => {
  const a = alarms[alarms.length - 1];
  return a ? { room: a.room, m: a.m } : null;
};

/** The ids of every SOS on screen, oldest first. */
export const sosIds = () => alarms.map((a) => a.m.mid);

function markDone(mid) {
  store.set(DONE_KEY, addDone(store.get(DONE_KEY, []), mid));
}

/**
 * Called for every message added to a room (`held`: for one already held, looked at again);
 * raises the alarm for a fresh SOS from someone else.
 */
export function sosCheck(room, m, held = false) {
  try {
    // the handled list is read only for SOS messages, not for every message that arrives
    if (!room || !room.chat || !m || !m.card || m.card.type !== 'sos') return;
    // arrived on a link just now: not a catch-up copy. One the desktop host kept counts from
    // when the host took it off its link (the same machine's clock), whatever the sender's stamp.
    const now = Date.now();
    const keptAt = window.vqReplaying && Number.isFinite(window.vqReplayAt) ? window.vqReplayAt : null;
    const arrived = held || !Number.isFinite(m.liveAt) ? null : keptAt !== null ? keptAt : window.vqReplaying ? null : m.liveAt;
    const live = arrived !== null && now - arrived <= SOS_FRESH_MS;
    const ring = sosRings(m, {
      myId: me && me.id,
      legacy: !!room.chat.legacyOf,
      now,
      done: store.get(DONE_KEY, []),
      live,
    });
    if (ring) sosAlarm(room, m, live ? arrived : m.ts);
  } catch (e) {
    // message handling goes on whatever happens here
    dlog('err', 'sos: ' + (e && e.message));
  }
}

/**
 * At start: an SOS of the last 30 minutes whose alarm was never closed (the page was reloaded
 * or closed while it showed) rings again. Only the fresh end of each chat's history is read.
 */
export function sosRecheck() {
  const since = Date.now() - SOS_FRESH_MS;
  for (const room of rooms.values()) {
    const msgs = room.msgs || [];
    let i = msgs.length;
    while (i > 0 && msgs[i - 1].ts >= since) i--;
    for (; i < msgs.length; i++) sosCheck(room, msgs[i], true);
  }
}

// When the SOS was sent, by this device's clock: the sender's stamp moved by what is known of
// its clock; without that, a live arrival whose stamp is further off than any alarm lasts
// counts from its arrival (a slow clock, not an old alarm).
function sentAt(room, m, since) {
  const off = offsetOf(room, m.from);
  if (off !== null) return m.ts + off;
  return since - m.ts > SOS_FRESH_MS ? since : m.ts;
}

function ageLine(room, m, since = m.ts) {
  return sosAge(sentAt(room, m, since), Date.now()) + ' · ' + room.chat.name;
}

function act(label, icon, fn, cls) {
  return h(
    'button',
    { type: 'button', class: 'sos-btn' + (cls ? ' ' + cls : ''), onclick: fn },
    icon ? icEl(icon, 20) : null,
    h('span', { text: label }),
  );
}

function openRoom(room) {
  callHook('openChat', room);
}

function showOnMap(a, card) {
  answer(a);
  openRoom(a.room);
  try {
    locOpen(a.room, { lat: card.lat, lng: card.lng, zoom: MAP_ZOOM });
  } catch {
    window.open(webMapLink(card.lat, card.lng), '_blank', 'noopener');
  }
}

function cardFor(a) {
  const { room, m } = a;
  const name = m.name || 'Someone';
  const first = firstName(m.name) || 'them';
  const card = m.card || {};
  a.age = h('div', { class: 'sos-age', text: ageLine(room, m, a.since) });
  const hasPos = Number.isFinite(card.lat) && Number.isFinite(card.lng);
  a.el = h(
    'div',
    { class: 'sos-card', role: 'group', 'aria-label': 'SOS from ' + name },
    h('div', { class: 'sos-top' },
      h('div', { class: 'sos-ring', 'aria-hidden': 'true' }, icEl('sos', 44)),
      h('div', { class: 'sos-title', text: 'SOS' }),
      h('div', { class: 'sos-who', text: name + ' needs help!' }),
      h('div', { class: 'sos-where', text: sosWhere(card) }),
      a.age),
    h('div', { class: 'sos-acts' },
      hasPos ? act('Show on map', 'loc', () => showOnMap(a, card), 'go') : null,
      act('Call ' + first, 'phone', () => {
        answer(a);
        openRoom(room);
        callHook('startCall', room, false, true);
      }, 'go'),
      act("I'm coming", 'send', () => {
        answer(a);
        openRoom(room);
        room.sendMsg({ text: comingText(m.name || name) });
        toast("Sent: I'm coming");
      }, 'go'),
      act('Open chat', 'chat', () => {
        answer(a);
        openRoom(room);
      }),
      act('Stop alarm', 'stop', () => answer(a), 'stop')),
  );
}

function openScreen() {
  if (screen) return screen;
  const el = h('div', { class: 'sos-alarm', role: 'alertdialog', 'aria-modal': 'true', tabindex: '-1' });
  const ageT = setInterval(() => {
    for (const a of alarms) a.age.textContent = ageLine(a.room, a.m, a.since);
  }, AGE_EVERY_MS);
  document.body.append(el);
  screen = { el, ageT };
  // the dialog itself takes the focus, so a screen reader reads it out and Tab reaches the buttons
  el.focus({ preventScroll: true });
  return screen;
}

function labelScreen() {
  if (!screen) return;
  screen.el.setAttribute('aria-label', 'SOS from ' + namesLine(alarms.map((a) => a.m.name)));
  screen.el.classList.toggle('many', alarms.length > 1);
}

// Takes one card off the screen (the siren is the caller's business); the screen goes with the last.
function dropCard(a) {
  alarms = alarms.filter((x) => x !== a);
  a.el.remove();
  if (alarms.length) {
    labelScreen();
    // the pressed button went with its card: the focus stays on the alarm
    if (screen) screen.el.focus({ preventScroll: true });
    return;
  }
  if (!screen) return;
  clearInterval(screen.ageT);
  screen.el.remove();
  screen = null;
}

function quiet() {
  clearTimeout(repeatT);
  repeatT = null;
  sirenStop();
}

function ring(a) {
  clearTimeout(repeatT);
  repeatT = null;
  sirenStart('🆘 SOS from ' + (a.m.name || 'Someone'), sosWhere(a.m.card) + ' · ' + a.room.chat.name, sirenRanOut);
}

// The siren ran its 3 minutes with nobody answering: after as long again of quiet it sounds
// again, while that is within 30 minutes of an SOS still on screen.
function sirenRanOut() {
  const end = Date.now();
  if (!sosRepeats(end, alarms.map((a) => a.since))) return;
  repeatT = setTimeout(() => {
    repeatT = null;
    if (alarms.length && sosRepeats(end, alarms.map((a) => a.since))) ring(alarms[alarms.length - 1]);
  }, SOS_QUIET_MS);
}

/**
 * Shows the alarm for an SOS that came at `since` (this device's time): its own card beside
 * the others, the siren from the start. A newer SOS from the same member in the same chat
 * takes the place of theirs, which counts as handled.
 */
export function sosAlarm(room, m, since = m.ts) {
  if (alarms.some((a) => a.room === room && a.m.mid === m.mid)) return;
  const same = alarms.find((a) => a.room === room && a.m.from === m.from);
  if (same && same.m.ts > m.ts) {
    // an older one arriving late: the one on screen already says more
    markDone(m.mid);
    return;
  }
  if (same) {
    markDone(same.m.mid);
    dropCard(same);
  }
  const a = { room, m, since: Number.isFinite(since) ? since : Date.now(), el: null, age: null };
  cardFor(a);
  const { el } = openScreen();
  el.prepend(a.el);
  alarms.push(a);
  labelScreen();
  ring(a);
}

/** One alarm answered: remembered as handled, its card gone; the siren stops with the last. */
function answer(a) {
  markDone(a.m.mid);
  dropCard(a);
  if (!alarms.length) quiet();
}

/** Ends every alarm on screen: siren off, each SOS remembered as handled, the screen gone. */
export function sosClose() {
  for (const a of [...alarms]) {
    markDone(a.m.mid);
    dropCard(a);
  }
  quiet();
}

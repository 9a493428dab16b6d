// The red SOS alarm: raised for a fresh SOS from someone else, with the siren; it ends only by
// one of its buttons. An alarm shown and closed is remembered ("vq.sosDone", the newest 60
// ids), so the same SOS never rings again, not even after a reload.
import { h, icEl } from '../core/dom.js';
import { toast } from '../core/ui.js';
import { store } from '../core/store.js';
import { callHook } from '../core/hooks.js';
import { dlog } from '../core/log.js';
import { me, rooms } from '../core/state.js';
import { locOpen, webMapLink } from '../loc/api.js';
import { SOS_FRESH_MS, addDone, comingText, firstName, sosAge, sosRings, sosWhere } from './rules.js';
import { sirenStart, sirenStop } from './siren.js';

const DONE_KEY = 'vq.sosDone';
const AGE_EVERY_MS = 15000;
const MAP_ZOOM = 16;

/** The SOS on screen: { room, m, el, ageT }, or null. */
let sosCur = null;

export const sosShowing = () => (sosCur ? { room: sosCur.room, m: sosCur.m } : null);

function markDone(mid) {
  store.set(DONE_KEY, addDone(store.get(DONE_KEY, []), mid));
}

/** Called for every message added to a room; raises the alarm for a fresh SOS from someone else. */
export function sosCheck(room, m) {
  try {
    // the handled list is read only for SOS messages, not for every message that arrives
    if (!room || !room.chat || !m || !m.card || m.card.type !== 'sos') return;
    const ring = sosRings(m, {
      myId: me && me.id,
      legacy: !!room.chat.legacyOf,
      now: Date.now(),
      done: store.get(DONE_KEY, []),
    });
    if (ring) sosAlarm(room, m);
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
    for (; i < msgs.length; i++) sosCheck(room, msgs[i]);
  }
}

function ageLine(room, m) {
  return sosAge(m.ts, Date.now()) + ' · ' + room.chat.name;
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

function showOnMap(room, card) {
  sosClose();
  openRoom(room);
  try {
    locOpen(room, { lat: card.lat, lng: card.lng, zoom: MAP_ZOOM });
  } catch {
    window.open(webMapLink(card.lat, card.lng), '_blank', 'noopener');
  }
}

function screenFor(room, m) {
  const name = m.name || 'Someone';
  const first = firstName(m.name) || 'them';
  const card = m.card || {};
  const age = h('div', { class: 'sos-age', text: ageLine(room, m) });
  const hasPos = Number.isFinite(card.lat) && Number.isFinite(card.lng);
  const el = h(
    'div',
    { class: 'sos-alarm', role: 'alertdialog', 'aria-modal': 'true', 'aria-label': 'SOS from ' + name, tabindex: '-1' },
    h('div', { class: 'sos-top' },
      h('div', { class: 'sos-ring', 'aria-hidden': 'true' }, icEl('sos', 44)),
      h('div', { class: 'sos-title', text: 'SOS' }),
      h('div', { class: 'sos-who', text: name + ' needs help!' }),
      h('div', { class: 'sos-where', text: sosWhere(card) }),
      age),
    h('div', { class: 'sos-acts' },
      hasPos ? act('Show on map', 'loc', () => showOnMap(room, card), 'go') : null,
      act('Call ' + first, 'phone', () => {
        sosClose();
        openRoom(room);
        callHook('startCall', room, false, true);
      }, 'go'),
      act("I'm coming", 'send', () => {
        sosClose();
        openRoom(room);
        room.sendMsg({ text: comingText(m.name || name) });
        toast("Sent: I'm coming");
      }, 'go'),
      act('Open chat', 'chat', () => {
        sosClose();
        openRoom(room);
      }),
      act('Stop alarm', 'stop', () => sosClose(), 'stop')),
  );
  return { el, age };
}

/** Shows the alarm for an SOS (a newer one replaces the one on screen, which counts as handled). */
export function sosAlarm(room, m) {
  if (sosCur && sosCur.m.mid === m.mid && sosCur.room === room) return;
  if (sosCur) {
    markDone(sosCur.m.mid);
    dropScreen();
  }
  const { el, age } = screenFor(room, m);
  document.body.append(el);
  const ageT = setInterval(() => {
    age.textContent = ageLine(room, m);
  }, AGE_EVERY_MS);
  sosCur = { room, m, el, ageT };
  // the dialog itself takes the focus, so a screen reader reads it out and Tab reaches the buttons
  el.focus({ preventScroll: true });
  sirenStart('🆘 SOS from ' + (m.name || 'Someone'), sosWhere(m.card) + ' · ' + room.chat.name);
}

function dropScreen() {
  sirenStop();
  if (!sosCur) return;
  clearInterval(sosCur.ageT);
  sosCur.el.remove();
  sosCur = null;
}

/** Ends the alarm: siren off, the SOS remembered as handled, the screen gone. */
export function sosClose() {
  if (!sosCur) {
    sirenStop();
    return;
  }
  markDone(sosCur.m.mid);
  dropScreen();
}

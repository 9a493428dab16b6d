// Safe arrival: I pick one of the chat's places and how long the way takes; the chat is told,
// my live location is shared meanwhile, and each clock run checks whether I got there. Late,
// the chat is warned once; three hours after the due time the trip is dropped. The running
// trip ("vq.trip") survives reloads.
import { h } from '../core/dom.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { store } from '../core/store.js';
import { rooms } from '../core/state.js';
import { lmeters, locOpen, locPerm, locShareOf, locStart, locStop } from '../loc/api.js';
import {
  TRIP_DEFAULT, TRIP_DROP_MS, TRIP_MINUTES, TRIP_SHARE_EXTRA_MIN, arrived, cleanTrip, hhmm,
  tripCancelText, tripDoneText, tripLateText, tripStartText,
} from './rules.js';
import { roomFor } from './settings.js';
import { quickPos, sendSafety } from './send.js';

const KEY = 'vq.trip';
const MIN = 60000;
const RECENT_MS = 5 * MIN;
const BLOCKED = 'Location is blocked. Allow location for Velquin in your settings.';

export const tripNow = () => cleanTrip(store.get(KEY, null));

const placesOf = (room) => (room && Array.isArray(room.chat.places) ? room.chat.places.filter((p) => p && p.name) : []);

/** Ends the trip: "arrived" and "cancel" tell the chat, "drop" does not; a share the trip started stops. */
export async function arriveStop(how) {
  const trip = tripNow();
  store.del(KEY);
  if (!trip) return;
  const room = rooms.get(trip.secret);
  if (room && trip.share && locShareOf(room)) locStop(room);
  if (how === 'arrived') await sendSafety(trip.secret, tripDoneText(trip.place.name), true);
  else if (how === 'cancel') await sendSafety(trip.secret, tripCancelText(trip.place.name), false);
}

/** One clock run: arrived, late (warned once), or over (dropped three hours after due). */
export async function arriveTick() {
  const trip = tripNow();
  if (!trip) return;
  if (!roomFor(trip.secret)) {
    store.del(KEY);
    return;
  }
  const pos = await quickPos(RECENT_MS);
  if (pos && arrived(lmeters(pos, trip.place), trip.place, pos.acc)) {
    await arriveStop('arrived');
    toast('You arrived at ' + trip.place.name);
    return;
  }
  const now = Date.now();
  if (now > trip.due && !trip.warned) {
    store.set(KEY, { ...trip, warned: true });
    await sendSafety(trip.secret, tripLateText(trip.place.name, trip.due), true);
  }
  if (now >= trip.due + TRIP_DROP_MS) await arriveStop('drop');
}

function start(room, place, minutes) {
  if (!locPerm()) {
    toast(BLOCKED);
    return;
  }
  const now = Date.now();
  const due = now + minutes * MIN;
  const share = !locShareOf(room);
  store.set(KEY, {
    secret: room.chat.secret,
    place: { name: place.name, lat: place.lat, lng: place.lng, r: place.r || 150 },
    due,
    start: now,
    warned: false,
    share,
  });
  closeModal();
  room.sendMsg({ text: tripStartText(place.name, due) });
  if (share) locStart(room, (minutes + TRIP_SHARE_EXTRA_MIN) * MIN);
  toast('Safe arrival is on');
}

function chips(values, label, isOn, pick) {
  const box = h('div', { class: 'sf-chips', role: 'radiogroup', 'aria-label': label });
  const draw = () => box.replaceChildren(...values.map(([v, text]) => h('button', {
    type: 'button',
    class: 'sf-chip' + (isOn(v) ? ' on' : ''),
    role: 'radio',
    'aria-checked': isOn(v) ? 'true' : 'false',
    onclick: () => {
      pick(v);
      draw();
    },
  }, text)));
  draw();
  return box;
}

function runningView(trip) {
  const room = rooms.get(trip.secret);
  const body = h('div', { class: 'arr-now' },
    h('div', { class: 'arr-badge', 'aria-hidden': 'true', text: '🚶' }),
    h('p', { class: 'arr-going', text: '🚶 Going to ' + trip.place.name }),
    h('p', { class: 'arr-due', text: 'Expected by ' + hhmm(trip.due) + ' · ' + (room ? room.chat.name : '') }));
  openModal('Safe arrival', body, [
    btn('Cancel trip', () => {
      closeModal();
      arriveStop('cancel');
      toast('Safe arrival is off');
    }, 'ghost'),
    btn('I arrived', () => {
      closeModal();
      arriveStop('arrived');
      toast('You arrived at ' + trip.place.name);
    }),
  ]);
}

function noPlacesView(room) {
  const body = h('div', { class: 'arr-empty' },
    h('p', { text: 'Safe arrival tells this chat when you reach one of its saved places, and warns it when you are late.' }),
    h('p', { class: 'note', text: 'There are no saved places yet. Open the map, choose “More” and then “Add a place” to save home, school or work.' }));
  openModal('Safe arrival', body, [
    btn('Cancel', closeModal, 'ghost'),
    btn('Open the map', () => {
      closeModal();
      locOpen(room);
    }),
  ]);
}

/** The safe-arrival dialog of a chat: the running trip, or a new one to one of its places. */
export function arriveModal(room) {
  const trip = tripNow();
  if (trip) {
    runningView(trip);
    return;
  }
  if (!room || !room.chat) return;
  const places = placesOf(room);
  if (!places.length) {
    noPlacesView(room);
    return;
  }
  let place = places[0];
  let minutes = TRIP_DEFAULT;
  const body = h('div', { class: 'arr-form' },
    h('p', { class: 'note', text: 'Everyone in “' + room.chat.name + '” is told when you leave and when you arrive, and warned if you are late. Your live location is shared on the way.' }),
    h('div', { class: 'sf-field' }, h('span', { class: 'sf-label', text: 'Where to' }),
      chips(places.map((p) => [p, p.name]), 'Where to', (p) => p === place, (p) => (place = p))),
    h('div', { class: 'sf-field' }, h('span', { class: 'sf-label', text: 'I should be there in' }),
      chips(TRIP_MINUTES.map((m) => [m, m < 60 || m % 60 ? m + ' min' : m / 60 + ' h']), 'I should be there in', (m) => m === minutes, (m) => (minutes = m))));
  openModal('Safe arrival', body, [
    btn('Cancel', closeModal, 'ghost'),
    btn('Start', () => start(room, place, minutes)),
  ]);
}

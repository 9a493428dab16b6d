// The chat's saved places: who is inside which, the arrive and leave alerts, and changes to
// the list, which every member keeps by version.
import { toast } from '../core/ui.js';
import { b64u, rnd } from '../core/bytes.js';
import { me, active } from '../core/state.js';
import { DESK, IN_APP } from '../core/env.js';
import { nat, appNote } from '../core/nat.js';
import { callHook } from '../core/hooks.js';
import { use } from '../relay/room-deps.js';
import {
  acceptPlaces, arriveText, cleanPlace, insidePlace, leaveText, nextPlacesV, placeIn, PLACES_MAX,
} from './rules.js';
import { LIN, LOCS, own, saveSoon, setOwn } from './state.js';
import { show } from './views.js';

export const placesOf = (room) => (room && Array.isArray(room.chat.places) ? room.chat.places : []);
export const alertsOn = (room) => room.chat.placeAlerts !== false;

/** The saved place of the chat that contains the position, or null. */
export const placeAt = (room, p) => placeIn(placesOf(room), p);

function notify(room, text) {
  const tag = 'place-' + room.chat.secret;
  if (active === room && !document.hidden) return toast(text);
  if (IN_APP && !DESK) return appNote(tag, room.chat.name, text);
  if (DESK) {
    if (nat('n', tag + '\n' + room.chat.name + '\n' + text) !== null) return undefined;
    return toast(text);
  }
  if (typeof Notification === 'function' && Notification.permission === 'granted') {
    try {
      const n = new Notification(room.chat.name, { body: text, tag });
      n.onclick = () => {
        window.focus();
        callHook('openChat', room);
        n.close();
      };
      return undefined;
    } catch {
      // a refused notification falls back to the toast
    }
  }
  return toast(text);
}

/**
 * Records whether a person is inside each place of the chat; a change (not the first reading)
 * alerts, unless alerts are off for the chat.
 */
export function placesCheck(room, id, rec) {
  let changed = false;
  for (const p of placesOf(room)) {
    const key = room.chat.secret + '|' + id + '|' + p.id;
    const inside = insidePlace(p, rec);
    const was = own(LIN, key);
    if (was === inside) continue;
    setOwn(LIN, key, inside);
    changed = true;
    if (typeof was === 'boolean' && alertsOn(room)) notify(room, inside ? arriveText(rec.name, p.name) : leaveText(rec.name, p.name));
  }
  if (changed) saveSoon();
}

/** Tells the others the chat's places: queued after a change, best effort when catching up. */
export function sendPlaces(room, queued) {
  if (!me) return;
  const v = Math.max(1, Number(room.chat.placesV) || 0);
  const o = { t: 'places', from: me.id, v, list: placesOf(room) };
  if (queued) room.queue(o);
  else room.send(o);
}

/** A new list takes its first readings at once, so the next move across a border alerts. */
function readAll(room) {
  const map = own(LOCS, room.chat.secret);
  if (!map || typeof map !== 'object') return;
  for (const [id, rec] of Object.entries(map)) {
    if (rec && !rec.mine && !rec.off && Number.isFinite(rec.lat)) placesCheck(room, id, rec);
  }
}

function setPlaces(room, list) {
  room.chat.places = list;
  room.chat.placesV = nextPlacesV(room.chat.placesV, Date.now());
  use('saveChats');
  readAll(room);
  sendPlaces(room, true);
  show('map', true);
}

/** Adds a place ({ name, lat, lng, r }); the list keeps the newest 30. Gives the place or null. */
export function addPlace(room, p) {
  const place = cleanPlace({ ...p, id: b64u(rnd(6)) });
  if (!place) return null;
  setPlaces(room, [...placesOf(room), place].slice(-PLACES_MAX));
  return place;
}

export function removePlace(room, id) {
  const list = placesOf(room);
  if (!list.some((p) => p.id === id)) return;
  setPlaces(room, list.filter((p) => p.id !== id));
  const tail = '|' + id;
  for (const k of Object.keys(LIN)) if (k.startsWith(room.chat.secret + '|') && k.endsWith(tail)) delete LIN[k];
  saveSoon();
}

/** Turns the arrive and leave alerts of a chat on or off (this device only). */
export function setAlerts(room, on) {
  if (on) delete room.chat.placeAlerts;
  else room.chat.placeAlerts = false;
  use('saveChats');
}

/** A received "places": replaces the list only when its version is newer than the one held. */
export function placesGot(room, o) {
  const got = acceptPlaces(room.chat.placesV, o);
  if (!got) return;
  room.chat.places = got.list;
  room.chat.placesV = got.v;
  use('saveChats');
  readAll(room);
  show('map', true);
}

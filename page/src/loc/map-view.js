// The chat map: a full-screen view with the tile map, everyone's pins, the places with their
// circles, the controls and the sheet of people and places. Opening it asks everyone who
// shares for a fresh position and hands the chat's places to members who were away.
import { h, icEl } from '../core/dom.js';
import { toast, showMenu, mi, onEscape, modalOpen, menuOpen } from '../core/ui.js';
import { me } from '../core/state.js';
import { TileMap } from '../map/tilemap.js';
import { MIN_ZOOM } from '../map/tile-math.js';
import { MAPCHAIN, MAPSRC } from '../map/sources.js';
import { lago } from './rules.js';
import { LME, mapStyle, setMapStyle } from './state.js';
import { locWatch } from './position.js';
import { locShareOf, locStop } from './share.js';
import { placesOf, sendPlaces } from './places.js';
import { peopleOf } from './people.js';
import { personPin, myDot, placePin } from './map-markers.js';
import { sheetContent } from './map-sheet.js';
import { placeDialog } from './place-dialog.js';
import { shareDialog } from './dialogs.js';
import { mapActions } from './map-actions.js';
import { locSendOnce } from './send-once.js';
import { views } from './views.js';
import './loc-icons.js';

const FIT_MAX = 16;
const M_PER_DEG_LAT = 111320;
const WORLD = { lat: 20, lng: 0, zoom: 2 };

let cur = null; // { room, el, map, sheet, sub, marks }

export const mapOpenFor = () => (cur ? cur.room : null);

function tool(icon, label, onclick, cls) {
  return h('button', { type: 'button', class: 'lv-tool' + (cls ? ' ' + cls : ''), title: label, 'aria-label': label, onclick }, icEl(icon, 20));
}

function action(icon, label, onclick, cls) {
  return h('button', { type: 'button', class: 'lv-act' + (cls ? ' ' + cls : ''), onclick }, icEl(icon, 20), h('span', { text: label }));
}

/** Everyone's position for fitting: the people shown, and mine when known. */
function fitPoints(room) {
  const pts = peopleOf(room).map((p) => p.rec);
  if (LME && !pts.some((p) => p.mine)) pts.push(LME);
  return pts;
}

// A zoom button that cannot go further is off, rather than doing nothing when pressed.
function syncZoom() {
  if (!cur) return;
  cur.zoomIn.disabled = cur.map.zoom >= cur.map.maxZoom;
  cur.zoomOut.disabled = cur.map.zoom <= MIN_ZOOM;
}

function zoomStep(d) {
  if (!cur) return;
  cur.map.zoomBy(d);
  syncZoom();
}

function showEveryone() {
  if (!cur) return;
  if (!cur.map.fit(fitPoints(cur.room), FIT_MAX)) toast('Nobody is sharing a location yet');
  syncZoom();
}

function askFresh(room) {
  if (me) room.send({ t: 'locq', from: me.id });
}

function mapTypeMenu(e) {
  if (!cur) return;
  const r = e.currentTarget.getBoundingClientRect();
  const chosen = mapStyle();
  showMenu(r.left - 150, r.bottom + 6, MAPCHAIN.map((key) =>
    mi(key === chosen ? 'check' : 'layers', MAPSRC[key].name, () => {
      setMapStyle(key);
      if (cur) cur.map.setSource(key);
      syncZoom();
    })));
}

function moreMenu(e) {
  if (!cur) return;
  const room = cur.room;
  const r = e.currentTarget.getBoundingClientRect();
  const share = locShareOf(room);
  const menu = showMenu(r.left, 0, [
    mi('loc', 'Send current location', () => locSendOnce(room, 'loc')),
    mi('flag', 'Check out', () => locSendOnce(room, 'checkout')),
    share ? mi('stop', 'Stop sharing', () => locStop(room), true) : mi('live', 'Share live location', () => shareDialog(room)),
    mi('plus', 'Add a place', () => placeDialog(room, () => cur.map.center())),
  ]);
  menu.style.top = Math.max(8, r.top - menu.getBoundingClientRect().height - 6) + 'px';
}

/** Everything the pins and the sheet show, as one comparable text (ages by the half minute). */
function signature(room, people, places, now) {
  return JSON.stringify([
    people.map((p) => [p.id, p.live, p.rec.lat, p.rec.lng, p.rec.ts, p.rec.off, p.rec.bat, p.rec.chg, p.rec.name, p.rec.color, p.rec.since, p.rec.until]),
    places,
    room.chat.placeAlerts,
    locShareOf(room),
    LME && [LME.lat, LME.lng, LME.acc],
    [...room.members.values()].map((m) => [m.id, m.name, m.online]),
    Math.floor(now / 30000),
  ]);
}

/**
 * Draws the pins, circles, sheet and header line again, without moving the view; skipped
 * when nothing they show changed, so a stream of fixes does not rebuild what is being tapped.
 */
export function redrawMap(force) {
  if (!cur) return;
  const { room, map } = cur;
  const now = Date.now();
  const people = peopleOf(room, now);
  const places = placesOf(room);
  const sig = signature(room, people, places, now);
  if (!force && sig === cur.sig) return;
  cur.sig = sig;
  const focus = (p) => {
    map.setView(p.lat, p.lng, Math.max(map.zoom, 15));
    syncZoom();
  };
  // a place's name stands on the north edge of its circle, clear of people inside it
  const marks = places.map((pl) => ({ lat: pl.lat + pl.r / M_PER_DEG_LAT, lng: pl.lng, el: placePin(pl, () => focus(pl)) }));
  const circles = places.map((pl) => ({ lat: pl.lat, lng: pl.lng, r: pl.r, color: '#7f66ff' }));
  if (LME && !locShareOf(room)) {
    marks.push({ lat: LME.lat, lng: LME.lng, el: myDot() });
    if (LME.acc > 0) circles.push({ lat: LME.lat, lng: LME.lng, r: Math.min(LME.acc, 2000), color: '#4a9bd8' });
  }
  // fresh people on top of faded ones, me on top of all
  const order = [...people].reverse().sort((a, b) => Number(a.live) - Number(b.live) || Number(a.mine) - Number(b.mine));
  for (const p of order) marks.push({ lat: p.rec.lat, lng: p.rec.lng, el: personPin(p, () => focus(p.rec)) });
  map.setCircles(circles);
  map.setMarkers(marks);
  const live = people.filter((p) => p.live).length;
  const newest = people.filter((p) => !p.mine)[0];
  cur.sub.textContent = live
    ? live + (live === 1 ? ' person sharing' : ' people sharing') + (newest ? ' · updated ' + lago(newest.rec.ts, now) : '')
    : 'Nobody is sharing right now';
  const scroll = cur.sheetBody.scrollTop;
  cur.sheetBody.replaceChildren(...sheetContent(room, people, {
    focus,
    redraw: () => redrawMap(true),
    addPlace: () => placeDialog(room, () => map.center()),
  }).flat().filter(Boolean));
  cur.sheetBody.scrollTop = scroll;
}

/** Opens the chat's map; at ({ lat, lng, zoom }) centres it there instead of showing everyone. */
export function locOpen(room, at) {
  if (!room) return;
  if (cur) locClose();
  const sub = h('span', { class: 'lv-sub' });
  const mapEl = h('div', { class: 'lv-map' });
  const zoomIn = tool('plus', 'Zoom in', () => zoomStep(1));
  const zoomOut = tool('minus', 'Zoom out', () => zoomStep(-1));
  const sheetBody = h('div', { class: 'lv-sheet-body' });
  const sheet = h('aside', { class: 'lv-sheet', 'aria-label': 'People and places' },
    h('button', { type: 'button', class: 'lv-grip', 'aria-label': 'Show more', onclick: () => sheet.classList.toggle('open') }),
    sheetBody);
  const el = h(
    'div',
    { class: 'loc-view', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Map of ' + room.chat.name },
    h('header', { class: 'lv-head' },
      tool('back', 'Back', () => locClose(), 'back'),
      h('span', { class: 'lv-title' }, h('b', { text: room.chat.name }), sub),
      tool('refresh', 'Ask for fresh locations', () => {
        askFresh(room);
        toast('Asked for fresh locations');
      }),
      tool('layers', 'Map type', mapTypeMenu)),
    h('div', { class: 'lv-body' },
      h('div', { class: 'lv-mapwrap' },
        mapEl,
        h('div', { class: 'lv-zoom' },
          zoomIn,
          zoomOut,
          tool('fit', 'Show everyone', showEveryone)),
        h('div', { class: 'lv-acts' },
          action('checkin', 'Check in', () => mapActions.checkin(room)),
          action('shield', 'Safe arrival', () => mapActions.arrive(room)),
          action('more', 'More', moreMenu),
          action('sos', 'SOS', () => mapActions.sos(room), 'sos'))),
      sheet),
  );
  document.body.append(el);
  // pinching and the wheel zoom too
  const map = new TileMap(mapEl, { source: mapStyle(), onView: syncZoom });
  cur = { room, el, map, sheet, sheetBody, sub, zoomIn, zoomOut };
  if (at && Number.isFinite(at.lat) && Number.isFinite(at.lng)) map.setView(at.lat, at.lng, Number.isFinite(at.zoom) ? at.zoom : FIT_MAX);
  else if (!map.fit(fitPoints(room), FIT_MAX)) map.setView(WORLD.lat, WORLD.lng, WORLD.zoom);
  syncZoom();
  redrawMap();
  if (placesOf(room).length || room.chat.placesV) sendPlaces(room, false);
  askFresh(room);
  locWatch();
}

export function locClose() {
  if (!cur) return;
  const { el, map } = cur;
  cur = null;
  map.destroy();
  el.remove();
  locWatch();
}

// Escape closes a dialog or menu over the map first; only the next one closes the map.
let escOverlay = false;
window.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') escOverlay = modalOpen() || menuOpen();
}, true);
onEscape(() => {
  if (!cur || escOverlay) return false;
  locClose();
  return true;
});

Object.assign(views, {
  map: () => redrawMap(false),
  mapOpen: () => !!cur,
  mapRoom: () => (cur ? cur.room : null),
});

// The sheet beside (desktop) or under (phone) the chat map: "People" — me first, then everyone
// with a position, newest first, then members who do not share — and "Places" with who is
// inside, the radius, removing, adding and the alerts switch.
import { h, icEl } from '../core/dom.js';
import { toast } from '../core/ui.js';
import { fmtTime } from '../core/format.js';
import { me } from '../core/state.js';
import { avatar } from '../app/identity/avatar.js';
import { userPhoto } from '../app/identity/photos.js';
import { askText, insidePlace, lago, ldist, lmeters, geoKey } from './rules.js';
import { LME } from './state.js';
import { locShareOf, locStop } from './share.js';
import { placesOf, placeAt, alertsOn, setAlerts, removePlace } from './places.js';
import { knownName, placeName } from './geocode.js';
import { routeLink } from './settings.js';
import { sharingLine, shareDialog } from './dialogs.js';
import './loc-icons.js';

const FAST_KMH = 8;
const asked = new Set(); // positions whose name was looked up this session

const openUrl = (url) => window.open(url, '_blank', 'noopener');

function iconBtn(icon, label, onclick, cls) {
  return h('button', { type: 'button', class: 'lp-icon' + (cls ? ' ' + cls : ''), title: label, 'aria-label': label, onclick }, icEl(icon, 18));
}

function pill(label, onclick, cls) {
  return h('button', { type: 'button', class: 'lp-pill' + (cls ? ' ' + cls : ''), onclick }, label);
}

/** Where a person is: a saved place, the street, else the coordinates (looked up once, redrawn after). */
function whereOf(room, rec, redraw) {
  const place = placeAt(room, rec);
  if (place) return '📍 ' + place.name;
  const name = knownName(rec);
  if (name) return name;
  const key = geoKey(rec.lat, rec.lng);
  if (!asked.has(key)) {
    asked.add(key);
    placeName(rec).then((n) => n && redraw());
  }
  return rec.lat.toFixed(4) + ', ' + rec.lng.toFixed(4);
}

function personRow(room, p, ctx) {
  const rec = p.rec;
  const lines = [];
  lines.push(h('span', { class: 'lp-where', text: whereOf(room, rec, ctx.redraw) }));
  const times = rec.off
    ? 'Stopped sharing · updated ' + lago(rec.ts)
    : 'Since ' + fmtTime(Number.isFinite(rec.since) ? rec.since : rec.ts) + ' · updated ' + lago(rec.ts);
  lines.push(h('span', { class: 'lp-when', text: times + (rec.spd > FAST_KMH ? ' · ' + rec.spd + ' km/h' : '') }));
  const side = h('div', { class: 'lp-side' });
  if (LME) side.append(h('span', { class: 'lp-dist', text: ldist(lmeters(LME, rec)) }));
  if (Number.isFinite(rec.bat)) {
    side.append(h('span', { class: 'lp-bat' + (rec.bat <= 15 && !rec.chg ? ' low' : ''), text: (rec.chg ? '⚡' : '🔋') + ' ' + rec.bat + '%' }));
  }
  const row = h(
    'div',
    { class: 'lp-row' + (p.live ? '' : ' faded'), 'data-id': p.id },
    h('button', { type: 'button', class: 'lp-main', onclick: () => ctx.focus(rec) },
      avatar(rec.name, rec.color, 40, false, userPhoto(p.id)),
      h('span', { class: 'lp-lines' }, h('b', { class: 'lp-name', text: rec.name }), lines)),
    side,
    iconBtn('route', 'Directions', () => openUrl(routeLink(rec.lat, rec.lng))),
  );
  return row;
}

function meRow(room, ctx) {
  if (!me) return null;
  const share = locShareOf(room);
  const where = LME ? whereOf(room, LME, ctx.redraw) : 'Your location is not known yet';
  const face = [
    avatar(me.name, me.color, 40, false, userPhoto(me.id)),
    h('span', { class: 'lp-lines' }, h('b', { class: 'lp-name', text: 'You' }),
      h('span', { class: 'lp-where', text: where }),
      h('span', { class: 'lp-when' + (share ? ' on' : ''), text: share ? sharingLine(share) : 'Not sharing your location' })),
  ];
  return h(
    'div',
    { class: 'lp-row me' },
    // a position not known yet gives the map nothing to show: then the row is no button
    LME ? h('button', { type: 'button', class: 'lp-main', onclick: () => ctx.focus(LME) }, face) : h('span', { class: 'lp-main' }, face),
    share ? pill('Stop', () => locStop(room), 'danger') : pill('Share', () => shareDialog(room), 'accent'),
  );
}

function askRow(room, m) {
  return h(
    'div',
    { class: 'lp-row quiet' },
    h('span', { class: 'lp-main' }, avatar(m.name, m.color, 40, !!m.online, userPhoto(m.id)),
      h('span', { class: 'lp-lines' }, h('b', { class: 'lp-name', text: m.name }), h('span', { class: 'lp-when', text: 'Not sharing' }))),
    pill('Ask', () => {
      room.sendMsg({ text: askText(m.name) });
      toast('Asked ' + m.name + ' to share');
    }),
  );
}

function placeRow(room, place, people, ctx) {
  const inside = people.filter((p) => p.live && insidePlace(place, p.rec)).map((p) => (p.mine ? 'You' : p.rec.name));
  const line = place.r + ' m radius · ' + (inside.length ? inside.join(', ') + (inside.length > 1 ? ' are' : ' is') + ' here' : 'Nobody here');
  return h(
    'div',
    { class: 'lp-row place' },
    h('button', { type: 'button', class: 'lp-main', onclick: () => ctx.focus(place) },
      h('span', { class: 'lp-place-ic' + (inside.length ? ' on' : ''), 'aria-hidden': 'true' }, icEl('home', 20)),
      h('span', { class: 'lp-lines' }, h('b', { class: 'lp-name', text: place.name }), h('span', { class: 'lp-when', text: line }))),
    iconBtn('trash', 'Remove ' + place.name, () => {
      removePlace(room, place.id);
      toast('Place removed');
    }, 'danger'),
  );
}

function alertsSwitch(room) {
  const input = h('input', { type: 'checkbox', class: 'lp-switch-in', role: 'switch' });
  input.checked = alertsOn(room);
  input.addEventListener('change', () => setAlerts(room, input.checked));
  return h(
    'label',
    { class: 'lp-switch' },
    h('span', { class: 'lp-lines' }, h('b', { text: 'Arrive and leave alerts' }), h('span', { class: 'lp-when', text: 'When someone sharing reaches or leaves a place' })),
    input,
    h('span', { class: 'switch-ui lp-switch-ui', 'aria-hidden': 'true' }),
  );
}

/**
 * The sheet's content. ctx: focus({ lat, lng }) centres the map there, redraw() redraws the
 * sheet, addPlace() opens the new-place dialog.
 */
export function sheetContent(room, people, ctx) {
  const others = people.filter((p) => !p.mine);
  const withPos = new Set(others.map((p) => p.id));
  const removed = room.chat.meta && Array.isArray(room.chat.meta.removed) ? room.chat.meta.removed : [];
  const quiet = [...room.members.values()].filter((m) => m && m.id && (!me || m.id !== me.id) && !withPos.has(m.id) && !removed.includes(m.id));
  const places = placesOf(room);
  return [
    h('h3', { class: 'lp-head', text: 'People' }),
    meRow(room, ctx),
    others.map((p) => personRow(room, p, ctx)),
    quiet.map((m) => askRow(room, m)),
    h('h3', { class: 'lp-head', text: 'Places' }),
    places.map((pl) => placeRow(room, pl, people, ctx)),
    places.length ? null : h('p', { class: 'lp-empty', text: 'Save places like home, school or work to know when people arrive or leave.' }),
    h('button', { type: 'button', class: 'lp-add', onclick: ctx.addPlace }, icEl('plus', 18), h('span', { text: 'Add a place' })),
    alertsSwitch(room),
  ];
}

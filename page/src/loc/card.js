// Location cards in the timeline: a sent location, check-in/out and SOS show a small map with
// the pin, the label, the coordinates and links to a web map; a live-location card shows who
// shares and until when, and stays current while the timeline shows it.
import { h, icEl } from '../core/dom.js';
import { fmtTime } from '../core/format.js';
import { me } from '../core/state.js';
import { TileMap } from '../map/tilemap.js';
import { coordsLine, isLive } from './rules.js';
import { LOCS, own, mapStyle } from './state.js';
import { locShareOf, locStop } from './share.js';
import { webMapLink, routeLink } from './settings.js';
import { FADE_MS } from './people.js';
import { locOpen } from './map-view.js';
import { views } from './views.js';
import './loc-icons.js';

const MAP_W = 264;
const MAP_H = 132;
const CARD_ZOOM = 15;

const stop = (fn) => (e) => {
  e.stopPropagation();
  fn(e);
};
const openUrl = (url) => window.open(url, '_blank', 'noopener');

function act(label, icon, fn) {
  return h('button', { type: 'button', class: 'card-act', onclick: stop(fn) }, icEl(icon, 16), h('span', { text: label }));
}

function miniMap(c, sos) {
  const box = h('div', { class: 'loc-mini', style: `width:${MAP_W}px;height:${MAP_H}px`, role: 'img', 'aria-label': 'Map' });
  const map = new TileMap(box, { lat: c.lat, lng: c.lng, zoom: CARD_ZOOM, source: mapStyle(), interactive: false, width: MAP_W, height: MAP_H, lazy: true });
  map.setMarkers([{ lat: c.lat, lng: c.lng, el: h('span', { class: 'loc-mini-pin' + (sos ? ' sos' : '') }, icEl('loc', 32)) }]);
  return box;
}

/** The card of a sent location, a check-in or check-out, or an SOS. */
export function placeCardEl(room, m) {
  const c = m.card;
  if (!Number.isFinite(c.lat) || !Number.isFinite(c.lng)) return null;
  const sos = c.type === 'sos';
  const title = sos ? '🆘 SOS' + (c.label ? ' · ' + c.label : '') : c.label || 'Location';
  return h(
    'div',
    { class: 'card-box loc-card' + (sos ? ' sos' : '') },
    h('button', { type: 'button', class: 'loc-mini-btn', 'aria-label': 'Open on the chat map', onclick: stop(() => locOpen(room, { lat: c.lat, lng: c.lng, zoom: 16 })) }, miniMap(c, sos)),
    h('div', { class: 'loc-card-text' }, h('b', { class: 'card-title', text: title }), h('div', { class: 'card-sub loc-coords', text: coordsLine(c.lat, c.lng, c.acc) })),
    h('div', { class: 'card-acts' }, act('Directions', 'route', () => openUrl(routeLink(c.lat, c.lng))), act('Open in Maps', 'globe', () => openUrl(webMapLink(c.lat, c.lng)))),
  );
}

/** Whether the share a live card announced is still running, and its line of text. */
export function liveState(room, m, now = Date.now()) {
  const until = Number.isFinite(m.card.until) ? m.card.until : 0;
  const over = !!until && until <= now;
  const when = until ? 'until ' + fmtTime(until) : '';
  if (m.mine || (me && m.from === me.id)) {
    const share = locShareOf(room);
    const live = !over && !!share && share.since <= m.ts + 1000;
    return { live, mine: true, line: live ? 'You are sharing ' + (when || 'until you stop') : 'Sharing ended' };
  }
  const map = own(LOCS, room.chat.secret);
  const rec = map ? own(map, m.from) : null;
  let live;
  if (rec) live = !over && isLive(rec, now) && (rec.until || 0) === until && now - rec.ts <= FADE_MS;
  else live = !over && now - m.ts <= FADE_MS;
  const name = m.name || 'Someone';
  return { live, mine: false, line: live ? name + ' is sharing ' + (when || 'until they stop') : 'Sharing ended' };
}

const liveInfo = new WeakMap(); // card element → { room, m }

function paintLive(el) {
  const info = liveInfo.get(el);
  if (!info) return;
  const { room, m } = info;
  const st = liveState(room, m);
  el.classList.toggle('on', st.live);
  const acts = [act('View on map', 'globe', () => locOpen(room))];
  if (st.mine && st.live) acts.push(act('Stop sharing', 'stop', () => locStop(room)));
  el.replaceChildren(
    h('div', { class: 'card-main' },
      h('span', { class: 'card-badge loc-live-badge', 'aria-hidden': 'true' }, icEl('live', 20)),
      h('div', { class: 'card-lines' }, h('b', { class: 'card-title', text: 'Live location' }), h('div', { class: 'card-sub', text: st.line }))),
    h('div', { class: 'card-acts' }, acts),
  );
}

/** The card announcing a live share. */
export function liveCardEl(room, m) {
  const el = h('div', { class: 'card-box loc-live', 'data-s': room.chat.secret });
  liveInfo.set(el, { room, m });
  paintLive(el);
  return el;
}

/** Repaints the live cards of a chat that the page shows. */
export function refreshLiveCards(room) {
  for (const el of document.querySelectorAll('.loc-live')) {
    const info = liveInfo.get(el);
    if (info && (!room || info.room === room)) paintLive(el);
  }
}

views.liveCards = refreshLiveCards;

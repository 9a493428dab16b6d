// Drawing a message's structured card. Each card type has a drawer; features that come later
// (locations, calls) replace theirs in `cardDrawers`. A drawer gives an element or null.
import { h, icEl } from '../../core/dom.js';
import { toast } from '../../core/ui.js';
import { colorFor } from '../../core/format.js';
import { b64u, rnd } from '../../core/bytes.js';
import { callHook, hooks } from '../../core/hooks.js';
import { deps } from '../../relay/room-deps.js';
import { initial } from '../identity/avatar.js';
import { pollEl } from './poll.js';
import { icsText } from './ics.js';
import { eventDateLine } from './event-time.js';
import { saveBlob, copyText } from './save.js';
import './icons.js';

const EVENT_COLOR = '#ff2e74';

const stop = (fn) => (e) => {
  e.stopPropagation();
  fn(e);
};

function cardAction(label, icon, onclick) {
  return h('button', { type: 'button', class: 'card-act', onclick: stop(onclick) }, icEl(icon, 16), h('span', { text: label }));
}

async function copyWithToast(text, done) {
  toast((await copyText(text)) ? done : 'Copy not allowed here');
}

function contactEl(room, m) {
  const c = m.card;
  const title = c.name || c.phone;
  const badge = h('span', { class: 'card-badge', 'aria-hidden': 'true', text: initial(title) });
  badge.style.backgroundColor = colorFor(title);
  const line = [c.phone, c.email].filter(Boolean).join(' · ') || 'Contact';
  const dial = c.phone.replace(/[^0-9+#*]/g, '').replace(/#/g, '%23');
  const actions = [];
  if (dial) {
    actions.push(
      h('a', { class: 'card-act', href: 'tel:' + dial, onclick: (e) => e.stopPropagation() }, icEl('phone', 16), h('span', { text: 'Call' })),
    );
  }
  if (c.phone) actions.push(cardAction('Copy number', 'copy', () => copyWithToast(c.phone, 'Number copied')));
  if (c.email) actions.push(cardAction('Copy email', 'mail', () => copyWithToast(c.email, 'Email copied')));
  return h(
    'div',
    { class: 'card-box card-contact' },
    h('div', { class: 'card-main' }, badge, h('div', { class: 'card-lines' }, h('b', { class: 'card-title', text: title }), h('div', { class: 'card-sub', text: line }))),
    actions.length ? h('div', { class: 'card-acts' }, actions) : null,
  );
}

/** Saves the event as an iCalendar file named after its title. */
export function exportEvent(card) {
  const text = icsText(card, { now: Date.now(), uid: b64u(rnd(9)) });
  if (!text) return;
  const blob = new Blob([text], { type: 'text/calendar' });
  saveBlob(blob, deps.safeName(card.title) + '.ics', 'text/calendar');
  toast('Open the saved .ics file to add it to your calendar');
}

function eventEl(room, m) {
  const c = m.card;
  const badge = h('span', { class: 'card-badge', 'aria-hidden': 'true' }, icEl('calendar', 20));
  badge.style.backgroundColor = EVENT_COLOR;
  return h(
    'div',
    { class: 'card-box card-event' },
    h(
      'div',
      { class: 'card-main' },
      badge,
      h(
        'div',
        { class: 'card-lines' },
        h('b', { class: 'card-title', text: c.title }),
        h('div', { class: 'card-sub', text: eventDateLine(c.when) }),
        c.place ? h('div', { class: 'card-place', text: '📍 ' + c.place }) : null,
        c.note ? h('div', { class: 'card-note', text: c.note }) : null,
      ),
    ),
    h('div', { class: 'card-acts' }, cardAction('Add to calendar', 'download', () => exportEvent(c))),
  );
}

// Until the map arrives, a place shows its name and coordinates.
function placeEl(room, m) {
  const c = m.card;
  const title = c.type === 'sos' ? 'SOS' : c.type === 'live' ? 'Live location' : 'Location';
  const where = Number.isFinite(c.lat) ? c.lat.toFixed(5) + ', ' + c.lng.toFixed(5) + (c.acc ? ' · ±' + c.acc + ' m' : '') : '';
  const badge = h('span', { class: 'card-badge', 'aria-hidden': 'true' }, icEl('loc', 20));
  badge.style.backgroundColor = c.type === 'sos' ? '#e0434f' : '#1fa855';
  return h(
    'div',
    { class: 'card-box card-place-box' },
    h('div', { class: 'card-main' }, badge, h('div', { class: 'card-lines' }, h('b', { class: 'card-title', text: c.label || title }), where ? h('div', { class: 'card-sub', text: where }) : null)),
  );
}

function callEl(room, m) {
  if (typeof hooks.callCardEl === 'function') return callHook('callCardEl', room, m) || null;
  const c = m.card;
  const title = (c.missed ? 'Missed ' : c.declined ? 'Declined ' : '') + (c.video ? 'Video call' : 'Voice call');
  return h('div', { class: 'card-box card-call' + (c.missed ? ' missed' : '') }, icEl(c.video ? 'video' : 'phone', 18), h('b', { text: title }));
}

/** Card type → drawer(room, message) → element or null. */
export const cardDrawers = {
  contact: contactEl,
  poll: pollEl,
  event: eventEl,
  loc: placeEl,
  sos: placeEl,
  live: placeEl,
  call: callEl,
  sticker: () => null,
};

/** Whether the message's card draws something (then the text block is left out). */
export function cardDraws(m) {
  return !!(m.card && m.card.type !== 'sticker' && Object.prototype.hasOwnProperty.call(cardDrawers, m.card.type));
}

export function cardEl(room, m) {
  if (!cardDraws(m)) return null;
  try {
    return cardDrawers[m.card.type](room, m) || null;
  } catch {
    return null;
  }
}

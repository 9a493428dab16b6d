// "Team board": one row per person in the chat (the user first, then everyone the chat
// knows, removed members included) with their newest check-in or check-out and, while they
// share it, their live place. Computed afresh each time it opens.
import { h } from '../core/dom.js';
import { btn, closeModal, openModal } from '../core/ui.js';
import { me } from '../core/state.js';
import { avatar } from '../app/identity/avatar.js';
import { knownIds, personInfo } from '../groups/people.js';
import { LOCS, own } from '../loc/state.js';
import { isLive } from '../loc/rules.js';
import { placeAt } from '../loc/places.js';
import { locShareOf } from '../loc/share.js';
import { locSendOnce } from '../loc/send-once.js';
import { BOARD_HINT, checkKind, checkLine, latestChecks, placeLine } from './team-rules.js';

/** The live position record of a person in the chat, or null when they do not share now. */
function livePos(room, id, mine, now) {
  const map = own(LOCS, room.chat.secret);
  const rec = map && typeof map === 'object' ? own(map, id) : null;
  if (!rec || typeof rec !== 'object' || !Number.isFinite(rec.lat) || !Number.isFinite(rec.lng) || !Number.isFinite(rec.ts)) return null;
  if (mine) return locShareOf(room) ? rec : null;
  return isLive(rec, now) ? rec : null;
}

/** The board's people: { id, name, color, online, photo, mine, check, pos }. */
export function boardPeople(room, now = Date.now()) {
  const checks = latestChecks(room.msgs);
  const people = [];
  if (me) {
    people.push({ id: me.id, name: me.name + ' (you)', color: me.color, online: false, photo: me.photo || null, mine: true });
  }
  for (const id of knownIds(room)) {
    const p = personInfo(room, id);
    people.push({ id, name: p.name, color: p.color, online: p.on, photo: null, mine: false });
  }
  for (const p of people) {
    p.check = checks.get(p.id) || null;
    p.pos = livePos(room, p.id, p.mine, now);
  }
  return people;
}

// The leading mark is drawn by the colour emoji font, as the chat draws it.
function checkEl(m, kind, now) {
  const line = checkLine(m, now);
  const el = h('span', { class: 'tm-check' + (kind ? ' ' + kind : '') });
  const cut = line.indexOf(' ');
  if (kind && cut > 0) el.append(h('span', { class: 'tm-emoji', text: line.slice(0, cut) }), line.slice(cut));
  else el.textContent = line;
  return el;
}

function personRow(room, p, now) {
  const kind = checkKind(p.check);
  const place = p.pos ? placeAt(room, p.pos) : null;
  return h(
    'li',
    { class: 'tm-person' },
    avatar(p.name, p.color, 40, !p.mine && p.online, p.mine ? p.photo : null),
    h(
      'div',
      { class: 'tm-person-text' },
      h('span', { class: 'tm-person-name', text: p.name }),
      checkEl(p.check, kind, now),
      p.pos ? h('span', { class: 'tm-place', text: placeLine(p.pos, place ? place.name : '', now) }) : null,
    ),
  );
}

export function teamModal(room) {
  if (!room) return;
  const now = Date.now();
  const people = boardPeople(room, now);
  const body = h(
    'div',
    { class: 'tm-board' },
    h('ul', { class: 'tm-people', 'aria-label': 'People' }, people.map((p) => personRow(room, p, now))),
    h('p', { class: 'note tm-hint', text: BOARD_HINT }),
  );
  const check = (type) => () => {
    closeModal();
    locSendOnce(room, type);
  };
  openModal('Team board · ' + room.chat.name, body, [btn('Check out', check('checkout'), 'ghost'), btn('Check in', check('checkin'))]);
}

// The chat list in the side bar, the unread counts in the window title, and the previews
// the room engine keeps for every chat.
import { $, h } from '../../core/dom.js';
import { fmtTime } from '../../core/format.js';
import { hooks, callHook } from '../../core/hooks.js';
import { active, chats, rooms } from '../../core/state.js';
import { deps } from '../../relay/room-deps.js';
import { ui } from '../../relay/ui-callbacks.js';
import { chatAvatar, chatColor, chatPhoto } from '../identity/avatar.js';
import { byNewest, listPreview, statusText, titleFor } from './previews.js';
import { emptyListText, markReturning, wireWelcome } from './welcome.js';


/** The rooms of the saved chats, newest first. */
export function listedRooms() {
  const list = [];
  for (const chat of chats) {
    const room = chat && rooms.get(chat.secret);
    if (room && room.chat === chat) list.push(room);
  }
  return list.sort(byNewest);
}

// The drawn rows, by room. A redraw refills only what changed in a row and moves only the
// rows whose place changed, so a new message touches its own chat's row and nothing else.
const drawn = new Map(); // room → { el, parts, was }

function anyOnline(members) {
  for (const m of members.values()) if (m.online) return true;
  return false;
}

function makeRow(room) {
  const parts = {
    name: h('span', { class: 'chat-row-name' }),
    time: h('span', { class: 'chat-row-time' }),
    preview: h('span', { class: 'chat-row-preview' }),
    badge: h('span', { class: 'badge' }),
  };
  parts.avatar = h('span');
  parts.bottom = h('span', { class: 'chat-row-bottom' }, parts.preview);
  const el = h(
    'button',
    { type: 'button', class: 'chat-row', onclick: () => callHook('openChat', room) },
    parts.avatar,
    h('span', { class: 'chat-row-body' }, h('span', { class: 'chat-row-top' }, parts.name, parts.time), parts.bottom),
  );
  return { el, parts, was: {} };
}

/** Brings a row up to date with its room, touching only the parts that changed. */
function fillRow(room, r) {
  const { el, parts, was } = r;
  const isOpen = active === room;
  const unread = room.unread > 0 ? room.unread : 0;
  const cls = 'chat-row' + (isOpen ? ' active' : '') + (unread ? ' unread' : '');
  if (was.cls !== cls) {
    el.className = cls;
    if (isOpen) el.setAttribute('aria-current', 'true');
    else el.removeAttribute('aria-current');
    was.cls = cls;
  }
  const online = room.status === 'online' && anyOnline(room.members);
  const name = room.chat.name;
  const color = chatColor(room);
  const photo = chatPhoto(room);
  if (was.avName !== name || was.color !== color || was.photo !== photo || was.online !== online) {
    const av = chatAvatar(room, 46, online);
    parts.avatar.replaceWith(av);
    parts.avatar = av;
    Object.assign(was, { avName: name, color, photo, online });
  }
  if (was.name !== name) parts.name.textContent = was.name = name;
  if (was.lastTs !== room.lastTs) {
    was.lastTs = room.lastTs;
    const time = room.lastTs ? fmtTime(room.lastTs) : '';
    if (parts.time.textContent !== time) parts.time.textContent = time;
  }
  const preview = room.preview || '';
  const line = preview || statusText(room);
  if (was.line !== line) parts.preview.textContent = was.line = line;
  if (was.status !== !preview) {
    parts.preview.classList.toggle('status', !preview);
    was.status = !preview;
  }
  if (was.unread !== unread) {
    if (unread) {
      parts.badge.textContent = String(unread);
      parts.badge.setAttribute('aria-label', unread + ' unread');
      if (parts.badge.parentNode !== parts.bottom) parts.bottom.append(parts.badge);
    } else {
      parts.badge.remove();
    }
    was.unread = unread;
  }
}

/** Redraws the list; the row that had the keyboard focus keeps it. */
export function renderList() {
  const list = $('#chatList');
  if (!list) return;
  const want = listedRooms();
  markReturning(want.length > 0);
  if (!want.length) {
    drawn.clear();
    list.replaceChildren(h('p', { class: 'list-empty', text: emptyListText() }));
    return;
  }
  const listed = new Set(want);
  for (const [room, r] of drawn) {
    if (listed.has(room)) continue;
    r.el.remove();
    drawn.delete(room);
  }
  const focused = document.activeElement;
  let refocus = null;
  for (let i = 0; i < want.length; i++) {
    const room = want[i];
    let r = drawn.get(room);
    if (!r) drawn.set(room, (r = makeRow(room)));
    fillRow(room, r);
    const here = list.children[i];
    if (here === r.el) continue;
    // Moving an element takes the focus from it: the row gets it back below.
    if (r.el === focused) refocus = r.el;
    list.insertBefore(r.el, here || null);
  }
  while (list.children.length > want.length) list.lastElementChild.remove();
  if (refocus && document.activeElement !== refocus) refocus.focus({ preventScroll: true });
}

/** The window title from the sum of the unread counts. */
export function updateTitle() {
  let n = 0;
  for (const room of listedRooms()) n += room.unread > 0 ? room.unread : 0;
  document.title = titleFor(n);
}

/** Recomputes a room's preview from its newest message and redraws the list. */
export function previewRefresh(room) {
  const last = room.msgs[room.msgs.length - 1];
  room.preview = last ? listPreview(last) : '';
  renderList();
}

hooks.renderList = renderList;
hooks.wire.push(wireWelcome);
Object.assign(ui, { renderList, updateTitle });
Object.assign(deps, { listPreview, previewRefresh });

// The chat list in the side bar, the unread counts in the window title, and the previews
// the room engine keeps for every chat.
import { $, h } from '../core/dom.js';
import { fmtTime } from '../core/format.js';
import { hooks, callHook } from '../core/hooks.js';
import { active, chats, rooms } from '../core/state.js';
import { deps } from '../relay/room-deps.js';
import { ui } from '../relay/ui-callbacks.js';
import { chatAvatar } from './avatar.js';
import { byNewest, listPreview, statusText, titleFor } from './previews.js';

export const EMPTY_LIST = 'No chats yet. Tap + to start one, or use the QR button to join a friend’s chat.';

/** The rooms of the saved chats, newest first. */
export function listedRooms() {
  const list = [];
  for (const chat of chats) {
    const room = chat && rooms.get(chat.secret);
    if (room && room.chat === chat) list.push(room);
  }
  return list.sort(byNewest);
}

// The rooms in the order the list shows them, for keeping the focus across redraws.
let shown = [];

function row(room) {
  const isOpen = active === room;
  const online = room.status === 'online' && [...room.members.values()].some((m) => m.online);
  const preview = room.preview || '';
  const unread = room.unread > 0 ? room.unread : 0;
  return h(
    'button',
    {
      type: 'button',
      class: 'chat-row' + (isOpen ? ' active' : '') + (unread ? ' unread' : ''),
      'aria-current': isOpen ? 'true' : null,
      onclick: () => callHook('openChat', room),
    },
    chatAvatar(room, 46, online),
    h(
      'span',
      { class: 'chat-row-body' },
      h(
        'span',
        { class: 'chat-row-top' },
        h('span', { class: 'chat-row-name', text: room.chat.name }),
        h('span', { class: 'chat-row-time', text: room.lastTs ? fmtTime(room.lastTs) : '' }),
      ),
      h(
        'span',
        { class: 'chat-row-bottom' },
        h('span', { class: preview ? 'chat-row-preview' : 'chat-row-preview status', text: preview || statusText(room) }),
        unread ? h('span', { class: 'badge', 'aria-label': unread + ' unread', text: String(unread) }) : null,
      ),
    ),
  );
}

/** Redraws the list; the row that had the keyboard focus keeps it. */
export function renderList() {
  const list = $('#chatList');
  if (!list) return;
  const focused = list.contains(document.activeElement) ? [...list.children].indexOf(document.activeElement) : -1;
  const focusedRoom = focused >= 0 ? shown[focused] : null;
  shown = listedRooms();
  if (!shown.length) {
    list.replaceChildren(h('p', { class: 'list-empty', text: EMPTY_LIST }));
    return;
  }
  list.replaceChildren(...shown.map(row));
  if (focusedRoom) {
    const i = shown.indexOf(focusedRoom);
    if (i >= 0) list.children[i].focus({ preventScroll: true });
  }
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
Object.assign(ui, { renderList, updateTitle });
Object.assign(deps, { listPreview, previewRefresh });

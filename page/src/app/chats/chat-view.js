// The open chat: opening and closing it (with the address fragment), the pane's structure
// (header, timeline and composer containers, lock bar), and the header with typing,
// presence and a running call.
import { $, h, icEl } from '../../core/dom.js';
import { appUnnote } from '../../core/nat.js';
import { hooks, callHook } from '../../core/hooks.js';
import { active, rooms, setActive } from '../../core/state.js';
import { deps } from '../../relay/room-deps.js';
import { ui } from '../../relay/ui-callbacks.js';
import { chatAvatar } from '../identity/avatar.js';
import { renderList, updateTitle } from './chat-list.js';
import { statusText, typingText, TYPING_MS } from './previews.js';

const SWEEP_MS = 1500;

export const LOCK_REMOVED = 'You were removed from this chat. You can still read the old messages.';
export const LOCK_ADMINS = 'Only admins can send messages in this chat.';

const has = (name) => typeof hooks[name] === 'function';

// ---------------------------------------------------------------- the pane

let pane = null; // the chat element and the header parts that change

function iconButton(icon, label, onclick, cls) {
  return h('button', { type: 'button', class: 'icon-btn' + (cls ? ' ' + cls : ''), title: label, 'aria-label': label, onclick }, icEl(icon, 22));
}

/** Builds the chat pane once: header, timeline, composer and lock bar containers. */
export function chatPane() {
  if (pane && pane.chat.isConnected) return pane;
  const chat = $('#chat');
  if (!chat) return null;
  const p = { chat };
  p.avatarSlot = h('span', { class: 'chat-head-avatar' });
  p.title = h('span', { class: 'chat-head-title' });
  p.sub = h('span', { class: 'chat-head-sub' });
  p.idBtn = h(
    'button',
    { type: 'button', class: 'chat-head-id', onclick: () => active && callHook('groupInfo', active) },
    p.avatarSlot,
    h('span', { class: 'chat-head-text' }, p.title, p.sub),
  );
  p.joinLabel = h('span');
  p.joinIcon = h('span', { class: 'join-ic' });
  p.joinBtn = h('button', { type: 'button', class: 'join-call', hidden: true, onclick: joinRunningCall }, p.joinIcon, p.joinLabel);
  p.videoBtn = iconButton('video', 'Video call', () => active && callHook('startCall', active, true));
  p.audioBtn = iconButton('phone', 'Voice call', () => active && callHook('startCall', active, false));
  p.menuBtn = iconButton('more', 'Chat menu', (e) => callHook('openChatMenu', e.currentTarget));
  p.menuBtn.setAttribute('aria-haspopup', 'menu');
  p.head = h(
    'header',
    { class: 'chat-head' },
    iconButton('back', 'Back', closeChat, 'back'),
    p.idBtn,
    h(
      'div',
      { class: 'chat-head-tools' },
      p.joinBtn,
      p.videoBtn,
      p.audioBtn,
      iconButton('qr', 'Show QR code', () => active && callHook('shareDialog', active)),
      p.menuBtn,
    ),
  );
  p.timeline = $('#timeline', chat) || h('div', { id: 'timeline', class: 'timeline', role: 'log', 'aria-label': 'Messages' });
  p.composer = $('#composer', chat) || h('div', { id: 'composer', class: 'composer' });
  p.lockBar = h('div', { id: 'lockBar', class: 'lock-bar', role: 'status', hidden: true }, icEl('lock', 18), h('span'));
  chat.prepend(p.head);
  if (!p.timeline.isConnected) chat.append(p.timeline);
  if (!p.composer.isConnected) chat.append(p.composer);
  p.composer.after(p.lockBar);
  pane = p;
  return p;
}

// ---------------------------------------------------------------- header

/** Why the user cannot send in this chat, or "" when they can. */
export function lockText(room) {
  const chat = room.chat;
  if (room.status === 'removed' || chat.removedMe) return LOCK_REMOVED;
  if (chat.meta && chat.meta.lockSend && !deps.amAdmin(room)) return LOCK_ADMINS;
  return '';
}

/** Whether the user may send in this chat. */
export const canSend = (room) => !lockText(room);

function joinRunningCall() {
  const live = active && callHook('liveFor', active);
  if (live) callHook('joinCall', active, live.cid, !!live.video, false);
}

/** Redraws the open chat's header (and the bars above the timeline that others own). */
export function renderHeader() {
  callHook('renderPinBar');
  callHook('renderClip');
  callHook('renderLocBar');
  const room = active;
  const p = chatPane();
  if (!room || !p) return;
  const online = room.status === 'online' && room.onlineOthers().length > 0;
  p.avatarSlot.replaceChildren(chatAvatar(room, 40, online));
  p.title.textContent = room.chat.name;
  const typing = typingText(room);
  p.sub.textContent = typing || statusText(room);
  p.sub.classList.toggle('typing', !!typing);
  p.idBtn.classList.toggle('clickable', has('groupInfo'));
  p.idBtn.tabIndex = has('groupInfo') ? 0 : -1;

  const calls = has('startCall');
  p.videoBtn.hidden = !calls;
  p.audioBtn.hidden = !calls;
  const live = calls ? callHook('liveFor', room) : null;
  p.joinBtn.hidden = !(live && !callHook('inCall'));
  if (!p.joinBtn.hidden) {
    p.joinIcon.replaceChildren(icEl(live.video ? 'video' : 'phone', 18));
    p.joinLabel.textContent = 'Join call' + (live.n > 1 ? ' · ' + live.n : '');
  }

  const lock = lockText(room);
  p.lockBar.hidden = !lock;
  p.lockBar.lastChild.textContent = lock;
  p.composer.hidden = !!lock;
  // the composer helper's reply bar and voice recorder follow this class
  p.chat.classList.toggle('locked', !!lock);
}

// ---------------------------------------------------------------- open and close

/** Opens a chat: it becomes active, its unread count clears and its messages are marked seen. */
export function openChat(room) {
  if (!room) return;
  if (active && active !== room) callHook('selEnd');
  setActive(room);
  room.unread = 0;
  appUnnote(room.chat.secret);
  const p = chatPane();
  const empty = $('#empty');
  if (empty) empty.hidden = true;
  if (p) p.chat.hidden = false;
  const app = $('#app');
  if (app) app.classList.add('in-chat');
  try {
    history.replaceState(history.state, '', '#' + room.chat.secret);
  } catch {
    // a page that cannot change its address still shows the chat
  }
  callHook('cancelBar');
  callHook('clearComposer');
  callHook('resizeTa');
  callHook('syncSendMic');
  renderHeader();
  callHook('renderMsgs');
  renderList();
  updateTitle();
  if (!document.hidden) room.markSeen();
}

/** Closes the open chat: back to the list (narrow windows) or the welcome screen. */
export function closeChat() {
  callHook('selEnd');
  setActive(null);
  const p = chatPane();
  if (p) p.chat.hidden = true;
  const empty = $('#empty');
  if (empty) empty.hidden = false;
  const app = $('#app');
  if (app) app.classList.remove('in-chat');
  try {
    history.replaceState(history.state, '', location.pathname + location.search);
  } catch {
    // the address keeps its fragment; nothing else depends on it
  }
  renderList();
}

/** With the page in front again, the open chat counts as read. */
function seenOnReturn() {
  if (!active || document.hidden) return;
  active.unread = 0;
  active.markSeen();
  updateTitle();
  renderList();
}

function sweepTyping() {
  const now = Date.now();
  for (const room of rooms.values()) {
    for (const [id, t] of room.typing) if (now - t.ts >= TYPING_MS) room.typing.delete(id);
  }
  if (active) renderHeader();
}

function wireChatView() {
  chatPane();
  setInterval(sweepTyping, SWEEP_MS);
  document.addEventListener('visibilitychange', seenOnReturn);
  window.addEventListener('focus', seenOnReturn);
}

/** Status or members changed: the list, and the header when the chat is open. */
function roomChanged(room) {
  renderList();
  if (room === active) renderHeader();
}

// The containers exist from the start, so the timeline and composer can fill them.
chatPane();

hooks.openChat = openChat;
hooks.closeChat = closeChat;
hooks.wire.push(wireChatView);
Object.assign(ui, { renderHeader, roomChanged });

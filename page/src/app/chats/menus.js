// The two popup menus: a message's menu (from a bubble) and the open chat's menu (from the
// header). Items of features this page does not have yet stay out of the menus; each such
// feature shows up once it sets its entry in `hooks`. Every action looks its message up
// again, so an action on a message that vanished meanwhile does nothing.
import { QUICK } from '../../core/constants.js';
import { h } from '../../core/dom.js';
import { clip } from '../../core/format.js';
import { btn, closeModal, hideMenu, mi, openModal, showMenu, toast } from '../../core/ui.js';
import { DESK, IN_APP } from '../../core/env.js';
import { hooks, callHook } from '../../core/hooks.js';
import { active, rooms } from '../../core/state.js';
import { deps } from '../../relay/room-deps.js';
import { historyKey } from '../../relay/room-history.js';
import { tell } from '../../relay/ui-callbacks.js';
import { renderList } from './chat-list.js';

const MENU_W = 220;
const has = (name) => typeof hooks[name] === 'function';
const SEP = 'sep';

/** One shape for every confirmation: title, text, "Cancel" and a destructive button. */
export function confirmAction(title, text, label, act) {
  openModal(title, h('p', { text }), [
    btn('Cancel', closeModal, 'ghost'),
    btn(label, () => {
      closeModal();
      act();
    }, 'danger'),
  ]);
}

// Drops separators at the ends and doubled ones, so hidden items leave no gaps.
function tidy(items) {
  const out = [];
  for (const it of items) {
    if (!it) continue;
    if (it === SEP) {
      if (out.length && out[out.length - 1] !== SEP) out.push(SEP);
    } else out.push(it);
  }
  while (out[out.length - 1] === SEP) out.pop();
  return out.map((it) => (it === SEP ? h('hr', { class: 'menu-sep', role: 'separator' }) : it));
}

// Opened from the keyboard, the menu takes the focus so it can be used without a mouse.
function show(x, y, items, anchor) {
  const menu = showMenu(x, y, tidy(items));
  const el = anchor && typeof anchor.matches === 'function' ? anchor : null;
  if (el && el.matches(':focus-visible')) {
    const first = menu.querySelector('button');
    if (first) first.focus();
  }
}

function place(anchor) {
  if (anchor && typeof anchor.clientX === 'number') return { x: anchor.clientX, y: anchor.clientY };
  const el = anchor && (anchor.currentTarget || anchor.target || anchor);
  if (el && typeof el.getBoundingClientRect === 'function') {
    const r = el.getBoundingClientRect();
    return { x: r.left + 8, y: r.bottom + 4 };
  }
  return { x: window.innerWidth / 2 - MENU_W / 2, y: window.innerHeight / 3 };
}

// The room that holds a message: the open chat first.
function roomOf(msg) {
  if (active && active.byId.get(msg.mid) === msg) return active;
  for (const room of rooms.values()) if (room.byId.get(msg.mid) === msg) return room;
  return active;
}

const fileHere = (m) => !!(m.att && m.att.blob && !m.att.gone);

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    toast('Copied');
  } catch {
    toast('Copy not allowed here');
  }
}

async function shareText(text) {
  try {
    await navigator.share({ text });
  } catch (e) {
    if (!e || e.name !== 'AbortError') copyText(text);
  }
}

// ---------------------------------------------------------------- message menu

function reactRow(room, mid) {
  return h(
    'div',
    { class: 'mi-reacts', role: 'group', 'aria-label': 'React' },
    QUICK.map((e) =>
      h('button', {
        type: 'button',
        class: 'mi-react',
        'aria-label': 'React ' + e,
        text: e,
        onclick: () => {
          hideMenu();
          if (room.byId.has(mid)) room.react(mid, e);
        },
      }),
    ),
  );
}

function callEntryItems(room, m) {
  const still = (fn) => () => room.byId.get(m.mid) && fn(room.byId.get(m.mid));
  return [
    has('startCall') ? mi('phone', 'Voice call', () => callHook('startCall', room, false)) : null,
    has('startCall') ? mi('video', 'Video call', () => callHook('startCall', room, true)) : null,
    SEP,
    mi('trash', 'Remove from call history', still(() => room.removeMsg(m.mid)), true),
  ];
}

function messageItems(room, m) {
  // runs the action with the message as it is now, and only while it is still there
  const still = (fn) => () => {
    const cur = room.byId.get(m.mid);
    if (cur) fn(cur);
  };
  const text = !!(m.text && m.text.trim());
  const here = fileHere(m);
  const admin = !!deps.amAdmin(room);
  const mayPin = !(room.chat.meta && room.chat.meta.lockSend && !admin);
  const pinned = Array.isArray(room.chat.pinMsgs) && room.chat.pinMsgs.includes(m.mid);
  const shareFile = here && typeof navigator.canShare === 'function' && safeCanShare(m);
  const deleteEveryone = () =>
    confirmAction('Delete for everyone?', 'This message is deleted for everyone in this chat.', 'Delete', still(() => room.deleteMsg(m.mid, true)));

  return [
    reactRow(room, m.mid),
    has('msgInfo') ? mi('info', 'Message info', still((cur) => callHook('msgInfo', room, cur))) : null,
    has('startReply') ? mi('reply', 'Reply', still((cur) => callHook('startReply', cur))) : null,
    has('dmStart') && !m.mine && !room.chat.dmWith && room.members.size > 1
      ? mi('user', 'Message ' + clip(m.name, 20) + ' privately', () => callHook('dmStart', room, m.from, m.name))
      : null,
    (has('copyMsg') && (text || here)) || (!has('copyMsg') && text)
      ? mi('copy', 'Copy', still((cur) => (has('copyMsg') ? callHook('copyMsg', cur) : copyText(cur.text))))
      : null,
    has('forwardOne') && (text || here || m.card) ? mi('forward', 'Forward', still((cur) => callHook('forwardOne', room, cur))) : null,
    has('pinMsg') && mayPin ? mi('pin', pinned ? 'Unpin' : 'Pin', still((cur) => callHook('pinMsg', room, cur, !pinned))) : null,
    has('starredModal') ? mi('star', m.star ? 'Unstar' : 'Star', still((cur) => toggleStar(room, cur))) : null,
    SEP,
    has('selStart') ? mi('checks', 'Select', still((cur) => callHook('selStart', room, cur))) : null,
    has('saveAtt') && here ? mi('download', 'Save as', still((cur) => callHook('saveAtt', cur.att))) : null,
    has('fxGet') && m.att && m.att.p2p && !here && !m.mine && m.att.state !== 'getting'
      ? mi('download', 'Download', still((cur) => callHook('fxGet', room, cur)))
      : null,
    (shareFile && (has('shareMsg') || has('shareAtt'))) || (text && typeof navigator.share === 'function')
      ? mi('share', 'Share', still((cur) => share(cur, shareFile)))
      : null,
    has('startEdit') && m.mine && text && !m.att && !m.card
      ? mi('edit', 'Edit', still((cur) => callHook('startEdit', cur)))
      : null,
    SEP,
    !m.mine && admin ? mi('trash', 'Delete for everyone (admin)', deleteEveryone, true) : null,
    m.mine ? mi('trash', 'Delete for everyone', deleteEveryone, true) : null,
    !m.mine ? mi('trash', 'Remove from this device', still(() => room.deleteMsg(m.mid, false)), true) : null,
  ];
}

// A file goes to the share sheet as a file, anything else as text.
function share(m, asFile) {
  if (has('shareMsg')) callHook('shareMsg', m);
  else if (asFile && has('shareAtt') && fileHere(m)) callHook('shareAtt', m.att);
  else shareText(m.text);
}

function safeCanShare(m) {
  try {
    return navigator.canShare({ files: [new File([m.att.blob], m.att.name || 'file', { type: m.att.mime || '' })] });
  } catch {
    return false;
  }
}

/** Stars are local: toggled, saved and redrawn, never sent. */
export function toggleStar(room, m) {
  m.star = !m.star;
  room.save();
  tell('msgChanged', room, m);
  toast(m.star ? 'Starred' : 'Unstarred');
}

/**
 * The message menu of a bubble. `anchor` is the bubble (or the click/context-menu event);
 * nothing opens while the user is selecting text on the page.
 */
export function openMsgMenu(msg, anchor) {
  if (!msg) return;
  const sel = window.getSelection && window.getSelection();
  if (sel && !sel.isCollapsed && String(sel).trim()) return;
  const room = roomOf(msg);
  if (!room || room.byId.get(msg.mid) !== msg) return;
  const items = msg.card && msg.card.type === 'call' ? callEntryItems(room, msg) : messageItems(room, msg);
  const { x, y } = place(anchor);
  show(x, y, items, anchor);
}

// ---------------------------------------------------------------- chat menu

/** Empties a chat's history on this device; the others keep theirs. */
export function clearHistory(room) {
  for (const m of room.msgs) {
    if (m.att && m.att.p2p) deps.offers.delete(m.att.p2p);
    if (m.att && m.att.url) {
      try {
        URL.revokeObjectURL(m.att.url);
      } catch {
        // already released
      }
    }
  }
  room.msgs.length = 0;
  room.byId.clear();
  room.outbox = [];
  room.preview = '';
  room.lastTs = 0;
  room.env.clearTimeout(room.saveT);
  room.saveT = null;
  room.env.store.del(historyKey(room.chat.secret));
  room.env.idb.delPrefix(room.chat.secret + '|');
  if (room === active) {
    callHook('renderMsgs');
    tell('renderHeader');
  }
  renderList();
  toast('Chat history cleared');
}

function notificationsOff() {
  return !IN_APP && typeof Notification === 'function' && Notification.permission !== 'granted';
}

async function askNotifications() {
  try {
    const p = await Notification.requestPermission();
    toast(p === 'granted' ? 'Notifications on' : 'Notifications blocked');
  } catch {
    toast('Notifications blocked');
  }
}

function chatItems(room) {
  const ttl = Number(room.chat.ttl) || 0;
  const sched = has('schedFor') ? callHook('schedFor', room) : null;
  const nSched = Array.isArray(sched) ? sched.length : 0;
  return [
    has('groupInfo') ? mi('users', 'Group info & members', () => callHook('groupInfo', room)) : null,
    mi('qr', 'Show QR code', () => callHook('shareDialog', room)),
    has('mapModal') ? mi('loc', 'Location map', () => callHook('mapModal', room)) : null,
    has('starredModal') ? mi('star', 'Starred messages', () => callHook('starredModal', room)) : null,
    has('galleryModal') ? mi('image', 'Media, links and docs', () => callHook('galleryModal', room)) : null,
    has('ttlModal')
      ? mi('timer', 'Disappearing messages' + (ttl > 0 && has('ttlName') ? ': ' + callHook('ttlName', ttl) : ''), () => callHook('ttlModal', room))
      : null,
    has('schedListModal') ? mi('clock', 'Scheduled messages' + (nSched ? ' (' + nSched + ')' : ''), () => callHook('schedListModal', room)) : null,
    has('teamModal') ? mi('list', 'Team board', () => callHook('teamModal', room)) : null,
    has('safetyModal') ? mi('shield', 'Safety settings', () => callHook('safetyModal')) : null,
    has('fakeModal') ? mi('phone', 'Fake call…', () => callHook('fakeModal')) : null,
    has('selStart') ? mi('checks', 'Select messages', () => callHook('selStart', room, null)) : null,
    has('lookModal') ? mi('palette', 'Appearance', () => callHook('lookModal')) : null,
    DESK && has('settingsModal') ? mi('gear', 'Settings', () => callHook('settingsModal')) : null,
    IN_APP && !DESK && has('bgModal') ? mi('battery', 'Background check', () => callHook('bgModal')) : null,
    notificationsOff() ? mi('bell', 'Turn on notifications', askNotifications) : null,
    SEP,
    mi('trash', 'Clear local history', () =>
      confirmAction(
        'Clear chat history?',
        'All messages, photos and files of this chat are deleted from this device. Other people keep their copies. This cannot be undone.',
        'Clear',
        () => clearHistory(room),
      ),
    ),
    has('leaveChat') ? mi('logout', 'Leave chat', () => callHook('leaveChat', room), true) : null,
  ];
}

/** The open chat's menu, 220 pixels left of the button's right edge and 4 pixels below it. */
export function openChatMenu(anchorEl) {
  const room = active;
  if (!room) return;
  let x = window.innerWidth - MENU_W - 8;
  let y = 56;
  if (anchorEl && typeof anchorEl.getBoundingClientRect === 'function') {
    const r = anchorEl.getBoundingClientRect();
    x = r.right - MENU_W;
    y = r.bottom + 4;
  }
  show(x, y, chatItems(room), anchorEl);
}

hooks.openMsgMenu = openMsgMenu;
hooks.openChatMenu = openChatMenu;

// The composer at the foot of the open chat: emoji and attach buttons, the growing text
// field, and one button that is the microphone while the field is empty and "send" once it
// holds text. Above it, the emoji panel and the reply/edit bar. The field holds at most
// TEXT_MAX characters (typing and pasting stop there) and shows a counter near that limit.
import { $, h, icEl } from '../../core/dom.js';
import { DESK, IN_APP } from '../../core/env.js';
import { hooks } from '../../core/hooks.js';
import { active } from '../../core/state.js';
import { canSend } from '../chats/chat-view.js';
import { composerEl } from '../timeline/dom.js';
import { state, replyBar, showReply, showEdit, cancelBar, replyRecord } from './bar.js';
import { emojiPanel, setEmojiOpen } from './emoji.js';
import { openAttachMenu } from './attach.js';
import { sendFile } from './files.js';
import { TEXT_MAX, countText, cutText, isFull } from './rules.js';
import { recorderBar } from '../voice/voice.js';
import { wireMic } from '../voice/hold.js';
import '../timeline/icons.js';

export { cancelBar };

const FIELD_MAX_PX = 160;
const VISIBLE_RESIZE_MS = 50;
const PASTED_NAME = 'pasted-image.png';

let els = null; // { root, row, field, count, sendBtn, micBtn }

function iconBtn(icon, label, cls, onclick) {
  return h('button', { type: 'button', class: 'icon-btn ' + cls, title: label, 'aria-label': label, onclick }, icEl(icon, 22));
}

/** Builds the composer into #composer once (again if the pane was rebuilt). */
export function mountComposer() {
  const root = composerEl();
  if (!root) return null;
  if (els && els.root === root && root.contains(els.row)) return els;
  const field = h('textarea', {
    id: 'msgInput', class: 'cmp-field', rows: '1', placeholder: 'Message', 'aria-label': 'Message', enterkeyhint: 'send', dir: 'auto',
    maxlength: String(TEXT_MAX),
  });
  const count = h('span', { id: 'msgCount', class: 'cmp-count', hidden: true });
  const emojiBtn = iconBtn('smile', 'Emoji', 'cmp-emoji');
  emojiBtn.setAttribute('aria-expanded', 'false');
  const attachBtn = iconBtn('attach', 'Attach', 'cmp-attach', (e) => openAttachMenu(e.currentTarget));
  attachBtn.setAttribute('aria-haspopup', 'menu');
  const sendBtn = iconBtn('send', 'Send', 'cmp-send', () => sendText());
  const micBtn = iconBtn('mic', 'Record voice message', 'cmp-mic');
  const row = h('div', { class: 'cmp-row' }, emojiBtn, attachBtn, h('div', { class: 'cmp-box' }, field, count), sendBtn, micBtn);
  const panel = emojiPanel(field, emojiBtn, afterInput);
  root.replaceChildren(panel, replyBar(barCancelled), row, recorderBar());
  els = { root, row, field, count, sendBtn, micBtn };

  field.addEventListener('input', afterInput);
  field.addEventListener('focus', () => {
    field.dataset.caret = '1';
  });
  field.addEventListener('keydown', onKey);
  field.addEventListener('paste', onPaste);
  wireMic(micBtn, row);
  syncSendMic();
  return els;
}

const field = () => (mountComposer() || {}).field || null;

// A touch screen writes line breaks with Enter and sends with the button.
function finePointer() {
  if (IN_APP && !DESK) return false;
  return !!(window.matchMedia && window.matchMedia('(pointer: fine)').matches);
}

function onKey(e) {
  if (e.key !== 'Enter' || e.shiftKey || e.isComposing || e.keyCode === 229) return;
  if (!finePointer()) return;
  e.preventDefault();
  sendText();
}

function afterInput() {
  resizeTa();
  syncSendMic();
  const f = field();
  const room = active;
  if (room && f && f.value.trim() && !state.editing && canSend(room)) room.sendTyping(true);
}

/** One line when empty, growing with the text up to 160 px; measured only while visible. */
export function resizeTa() {
  const f = field();
  if (!f || !f.offsetParent) return;
  f.style.height = 'auto';
  f.style.height = Math.min(FIELD_MAX_PX, f.scrollHeight) + 'px';
  f.style.overflowY = f.scrollHeight > FIELD_MAX_PX ? 'auto' : 'hidden';
}

/** The send button while the field holds text, the microphone otherwise; the counter near the limit. */
export function syncSendMic() {
  const u = mountComposer();
  if (!u) return;
  const text = !!u.field.value.trim();
  u.sendBtn.hidden = !text;
  u.micBtn.hidden = text;
  syncCount(u);
}

function syncCount({ field: f, count }) {
  const len = f.value.length;
  const shown = countText(len);
  count.textContent = shown;
  count.hidden = !shown;
  count.classList.toggle('full', isFull(len));
  if (shown) f.setAttribute('aria-describedby', count.id);
  else f.removeAttribute('aria-describedby');
}

export function clearComposer() {
  const f = field();
  if (!f) return;
  f.value = '';
  resizeTa();
  syncSendMic();
}

function barCancelled(wasEditing) {
  if (wasEditing) clearComposer();
}

export function startReply(m) {
  if (!m) return;
  mountComposer();
  // a reply replaces an edit, and the edited text goes with it
  if (state.editing) cancelBar();
  showReply(m);
  field().focus();
}

export function startEdit(m) {
  if (!m || !m.mine) return;
  const f = field();
  showEdit(m);
  f.value = cutText(m.text || '');
  resizeTa();
  syncSendMic();
  f.focus();
  f.setSelectionRange(f.value.length, f.value.length);
}

/** Sends what the field holds, or applies it to the message being edited. */
export function sendText() {
  const room = active;
  const f = field();
  if (!room || !f || !canSend(room)) return;
  const text = cutText(f.value.trim());
  if (!text) return;
  if (state.editing) {
    const m = state.editing;
    cancelBar();
    resizeTa();
    room.editMsg(m.mid, text);
    return;
  }
  const reply = replyRecord();
  f.value = '';
  cancelBar();
  resizeTa();
  syncSendMic();
  room.sendTyping(false);
  room.sendMsg({ text, reply });
  setEmojiOpen(false);
}

// Files on the clipboard are sent rather than pasted; text pastes as usual.
function onPaste(e) {
  const files = [...((e.clipboardData && e.clipboardData.files) || [])];
  if (!files.length) return;
  e.preventDefault();
  sendFiles(files, PASTED_NAME);
}

async function sendFiles(files, fallbackName) {
  const room = active;
  if (!room || !canSend(room)) return;
  for (const f of files) await sendFile(room, f, f.name || fallbackName);
}

// Files dropped onto the open chat are sent like picked ones.
let dropOn = null;

function wireDrop() {
  const chat = $('#chat');
  if (!chat || dropOn === chat) return;
  dropOn = chat;
  const hasFiles = (e) => !!(e.dataTransfer && [...e.dataTransfer.types].includes('Files'));
  chat.addEventListener('dragover', (e) => {
    if (!hasFiles(e) || !active || !canSend(active)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  chat.addEventListener('drop', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    sendFiles([...e.dataTransfer.files], 'file');
  });
}

function wireComposer() {
  mountComposer();
  wireDrop();
  window.addEventListener('resize', resizeTa);
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) setTimeout(resizeTa, VISIBLE_RESIZE_MS);
  });
}

Object.assign(hooks, { startReply, startEdit, cancelBar, clearComposer, resizeTa, syncSendMic, sendText });
mountComposer();
hooks.wire.push(wireComposer);

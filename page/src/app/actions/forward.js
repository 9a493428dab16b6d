// Forwarding: the dialog that picks the chats, and sending each message again as a new,
// forwarded one. Files go through the normal file path, so a big one is fetched from this
// device again; the forwarded mark (and a sticker's card) ride along through SEND_EXTRA.
import { h } from '../../core/dom.js';
import { btn, closeModal, openModal, toast } from '../../core/ui.js';
import { callHook } from '../../core/hooks.js';
import { active, rooms } from '../../core/state.js';
import { deps } from '../../relay/room-deps.js';
import { sendBlob } from '../files/send.js';
import { chatAvatar } from '../identity/avatar.js';
import { listedRooms } from '../chats/chat-list.js';
import { byNewest, statusText } from '../chats/previews.js';
import { canSend } from '../chats/chat-view.js';
import { selEnd } from './select.js';
import {
  DOWNLOAD_FIRST, forwardable, forwardPlan, forwardTargets, forwardTitle, forwardedText, sendLabel,
} from './rules.js';

/** The chats a message may go to now: the open one first, then by newest message. */
export const targets = () => forwardTargets(listedRooms(), active, canSend, byNewest);

// The chat that holds a message: the open one first.
function ownerOf(m) {
  if (active && active.byId.get(m.mid) === m) return active;
  for (const room of rooms.values()) if (room.byId.get(m.mid) === m) return room;
  return null;
}

const stillThere = (room, m) => !!room && room.byId.get(m.mid) === m;

/** Sends one message to a chat as new forwarded messages: its file, then its text; or text and card. */
export async function forwardTo(target, m) {
  for (const step of forwardPlan(m)) {
    if (step.file) {
      const extra = { fwd: true, card: step.sticker ? { type: 'sticker' } : null };
      deps.SEND_EXTRA = extra;
      try {
        await sendBlob(target, m.att.blob, m.att.name, m.att.kind, m.att.dur);
      } finally {
        if (deps.SEND_EXTRA === extra) deps.SEND_EXTRA = null;
      }
    } else {
      target.sendMsg({ text: step.text, card: step.card, fwd: true });
    }
  }
}

/**
 * Forwards the messages (each with the room that holds it, in order) to each chat (in order);
 * messages and chats that vanished meanwhile are skipped.
 */
export async function forwardAll(held, chosen) {
  for (const target of chosen) {
    if (target.destroyed || rooms.get(target.chat.secret) !== target) continue;
    for (const { room, m } of held) if (stillThere(room, m)) await forwardTo(target, m);
  }
}

function targetRow(room, onChange) {
  const box = h('input', { type: 'checkbox', class: 'fw-box', value: room.chat.secret, 'aria-label': room.chat.name });
  box.addEventListener('change', onChange);
  const row = h(
    'label',
    { class: 'fw-row' },
    chatAvatar(room, 36, false),
    h('span', { class: 'fw-text' }, h('span', { class: 'fw-name', text: room.chat.name }), h('span', { class: 'fw-sub', text: room.preview || statusText(room) })),
    box,
  );
  return { room, box, row };
}

/** Opens the forward dialog for messages of the room `from` (found for each message when not given). */
export function forwardModal(list, from) {
  const held = [];
  for (const m of list || []) {
    const room = m && (from || ownerOf(m));
    if (stillThere(room, m) && forwardable(m)) held.push({ room, m });
  }
  if (!held.length) {
    toast(DOWNLOAD_FIRST);
    return;
  }
  const rowsOf = targets().map((room) => targetRow(room, () => update()));
  const ticked = () => rowsOf.filter((r) => r.box.checked).map((r) => r.room);
  const send = btn('Send', () => go());
  send.classList.add('fw-send');
  const update = () => {
    const n = ticked().length;
    send.textContent = sendLabel(n);
    for (const r of rowsOf) r.row.classList.toggle('on', r.box.checked);
  };
  const go = async () => {
    const chosen = ticked();
    if (!chosen.length) {
      toast('Choose at least one chat');
      return;
    }
    closeModal();
    callHook('cancelBar');
    await forwardAll(held, chosen);
    toast(forwardedText(chosen.length));
    selEnd();
  };
  const body = rowsOf.length
    ? h('div', { class: 'fw-list', role: 'group', 'aria-label': 'Chats' }, rowsOf.map((r) => r.row))
    : h('p', { class: 'note', text: 'There is no chat you can send to.' });
  openModal(forwardTitle(held.length), body, [btn('Cancel', closeModal, 'ghost'), send]);
}

/** The message menu's Forward. */
export const forwardOne = (room, m) => forwardModal([m], room);

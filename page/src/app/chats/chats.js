// Saved chats: adding one (by secret) and making a new one with its settings record.
import { WEB_URL } from '../../core/constants.js';
import { b64u, rnd } from '../../core/bytes.js';
import { $, h } from '../../core/dom.js';
import { clip } from '../../core/format.js';
import { btn, closeModal, openModal } from '../../core/ui.js';
import { IN_APP } from '../../core/env.js';
import { hooks, callHook } from '../../core/hooks.js';
import { chats, me, rooms } from '../../core/state.js';
import { store } from '../../core/store.js';
import { deps } from '../../relay/room-deps.js';
import { tell } from '../../relay/ui-callbacks.js';
import { parseSecret, shareLink } from '../dialogs/secret.js';
import { CHATS_KEY } from '../identity/identity.js';

export { parseSecret };

export const DEFAULT_NAME = 'Velquin chat';
const NEW_NAME_MAX = 40;

/** The link of a chat secret for this page (app shells: web copy or app scheme). */
export const shareUrl = (secret) => shareLink(secret, { inApp: IN_APP, webUrl: WEB_URL, href: location.href });

/** Writes every saved chat record. */
export function saveChats() {
  store.set(CHATS_KEY, chats);
}

/**
 * The chat's Room, adding the chat when its secret is not saved yet. A saved chat keeps its
 * name and record; a new one is saved, gets its Room and shows in the list.
 */
export function addChat(secret, name) {
  const saved = chats.find((c) => c && c.secret === secret);
  if (saved) {
    if (!rooms.has(secret)) {
      const room = callHook('makeRoom', saved);
      if (room) rooms.set(secret, room);
    }
    return rooms.get(secret) || null;
  }
  const chat = { secret, name: name || DEFAULT_NAME, created: Date.now() };
  chats.push(chat);
  saveChats();
  const room = callHook('makeRoom', chat);
  if (room) rooms.set(secret, room);
  tell('renderList');
  return room || null;
}

/** The settings record of a chat just made: the creator is its only admin. */
export function firstMeta(title, myId) {
  return { v: 1, title, photo: null, admins: [myId], removed: [], lockInfo: true, lockSend: false, claim: false, by: myId };
}

/** Makes a new chat under a name (trimmed; "Velquin chat" when empty) and gives its Room. */
export function createChat(name) {
  const title = clip(String(name || '').trim(), NEW_NAME_MAX) || DEFAULT_NAME;
  const secret = b64u(rnd(16));
  const room = addChat(secret, title);
  const chat = chats.find((c) => c.secret === secret);
  chat.meta = firstMeta(title, me.id);
  deps.saveChats();
  return room;
}

/** The "New chat" dialog. */
export function newChatModal() {
  const field = h('input', {
    type: 'text', maxlength: String(NEW_NAME_MAX), placeholder: 'Chat name, for example Family', autocomplete: 'off',
    'aria-label': 'Chat name',
  });
  const create = () => {
    const room = createChat(field.value);
    closeModal();
    if (!room) return;
    callHook('openChat', room);
    callHook('shareDialog', room);
  };
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      create();
    }
  });
  const pairing = typeof hooks.pairHost === 'function';
  const body = h(
    'div',
    { class: 'new-chat' },
    h('p', { text: 'You get one QR code. Anyone who scans it joins this chat, today and every time after.' }),
    field,
    pairing
      ? h(
          'div',
          { class: 'far-away' },
          h('span', { class: 'note', text: 'Friend far away or cannot scan?' }),
          h('button', {
            type: 'button', class: 'link-btn', text: 'Connect with a code',
            onclick: () => {
              closeModal();
              callHook('pairHost');
            },
          }),
        )
      : null,
  );
  openModal('New chat', body, [btn('Cancel', closeModal, 'ghost'), btn('Create', create)]);
}

function wireNewChat() {
  for (const id of ['#newBtn', '#emptyNew']) {
    const b = $(id);
    if (b) b.addEventListener('click', newChatModal);
  }
}

deps.saveChats = saveChats;
hooks.parseSecret = parseSecret;
hooks.addChat = addChat;
hooks.wire.push(wireNewChat);

// "Group info": the chat's photo and name, its members and admins, the admin settings, the
// removed members, and the way to claim a chat that has no admin yet.
import { h, icEl } from '../core/dom.js';
import { clip } from '../core/format.js';
import { btn, closeModal, openModal } from '../core/ui.js';
import { hooks, callHook } from '../core/hooks.js';
import { rooms } from '../core/state.js';
import { avatar, chatColor, chatPhoto } from '../app/identity/avatar.js';
import { pickPhoto } from '../app/identity/photos.js';
import { amAdmin, canEditInfo, heldMeta, setMeta } from './meta.js';
import { claimChanges, TITLE_MAX } from './meta-rules.js';
import { memberOrder, memberRow, ownRow, removedRows } from './info-rows.js';
import { onChatChange } from './events.js';
import { say } from './notice.js';

export const REMOVED_NOTE = 'You were removed from this chat. You can still read the old messages, or leave the chat from the ⋮ menu.';
export const NO_ADMIN_NOTE =
  'This chat has no admin yet (it was made with an older version). The first person to tap the button becomes the admin.';
export const NOBODY_NOTE = 'Nobody else has joined yet. Share the QR code to invite someone.';

const has = (name) => typeof hooks[name] === 'function';

// The screen showing now: { chat, card, draft } (draft: the typed name and chosen photo).
let showing = null;

/** The chat's room as it is now: a chat that moved to a new secret has a new room. */
const currentRoom = (room) => rooms.get(room.chat.secret) || room;

function switchRow(label, on, onChange) {
  const input = h('input', { type: 'checkbox', class: 'switch-in gi-switch-in', role: 'switch' });
  input.checked = !!on;
  input.addEventListener('change', () => onChange(input.checked));
  return h('label', { class: 'gi-switch' }, h('span', { class: 'gi-switch-text', text: label }), input, h('span', { class: 'switch-ui gi-switch-ui', 'aria-hidden': 'true' }));
}

function section(title, ...children) {
  return h('section', { class: 'gi-sec' }, h('h3', { class: 'gi-sec-title', text: title }), ...children);
}

/** Opens (or redraws) Group info for a chat. */
export function groupInfo(given) {
  if (!given || given.chat.legacyOf) return;
  const room = currentRoom(given);
  const chat = room.chat;
  const me = room.env.me();
  if (!me) return;
  const keep = showing && showing.chat === chat && showing.card.isConnected ? showing.draft : null;
  const meta = heldMeta(chat);
  const removedMe = !!chat.removedMe;
  const admin = !removedMe && amAdmin(room);
  const editable = !removedMe && canEditInfo(room);
  // what the user typed or chose stays; what they did not touch follows the chat
  const draft = keep
    ? { ...keep, photo: keep.touched ? keep.photo : chatPhoto(room) }
    : { name: null, photo: chatPhoto(room), touched: false };
  const reopen = (r) => groupInfo(r || room);

  // ---- 1. photo, name and the count
  const nameField = editable
    ? h('input', { type: 'text', class: 'gi-name-in', maxlength: String(TITLE_MAX), autocomplete: 'off', 'aria-label': 'Chat name', placeholder: 'Chat name' })
    : null;
  if (nameField) {
    nameField.value = draft.name !== null ? draft.name : chat.name;
    nameField.addEventListener('input', () => {
      draft.name = nameField.value;
      drawPhoto();
    });
    nameField.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.isComposing) {
        e.preventDefault();
        save();
      }
    });
  }
  const photoBox = h('div', { class: 'gi-photo' });
  function drawPhoto() {
    const shownName = (nameField && nameField.value.trim()) || chat.name;
    const av = avatar(shownName, chatColor(room), 96, false, draft.photo);
    const tools = editable
      ? h(
          'div',
          { class: 'gi-photo-tools' },
          h('button', { type: 'button', class: 'btn ghost small', onclick: choosePhoto }, icEl('camera', 18), draft.photo ? 'Change photo' : 'Add group photo'),
          draft.photo ? h('button', { type: 'button', class: 'btn ghost small danger-text', onclick: dropPhoto }, 'Remove photo') : null,
        )
      : null;
    photoBox.replaceChildren(av, tools || '');
  }
  function choosePhoto() {
    pickPhoto((url) => {
      draft.photo = url;
      draft.touched = true;
      drawPhoto();
    });
  }
  function dropPhoto() {
    draft.photo = null;
    draft.touched = true;
    drawPhoto();
  }
  drawPhoto();

  const others = memberOrder(room);
  const count = others.length + 1;
  const head = h(
    'div',
    { class: 'gi-head' },
    photoBox,
    nameField ? h('label', { class: 'field-label gi-name' }, h('span', { text: 'Chat name' }), nameField) : h('div', { class: 'gi-title', text: chat.name }),
    h('div', { class: 'gi-count', text: count + (count === 1 ? ' member' : ' members') + (admin ? ' · you are an admin' : '') }),
  );

  // ---- 2. the chat's media
  const media = has('galleryModal')
    ? h(
        'button',
        { type: 'button', class: 'gi-link', onclick: () => callHook('galleryModal', room) },
        icEl('image', 20),
        h('span', { text: 'Media, links and docs' }),
        icEl('chevronRight', 18),
      )
    : null;
  const strip = media ? callHook('galleryStrip', room) : null;

  // ---- 3. removed, or nobody in charge yet
  let notice = null;
  if (removedMe) notice = h('p', { class: 'gi-note warn' }, icEl('lock', 18), h('span', { text: REMOVED_NOTE }));
  else if (!meta || meta.admins.length === 0) {
    notice = h(
      'div',
      { class: 'gi-note' },
      h('p', { text: NO_ADMIN_NOTE }),
      btn('Become admin', () => {
        const cur = heldMeta(room.chat);
        if (cur && cur.admins.length) {
          say('This chat has an admin now');
          reopen(room);
          return;
        }
        if (!setMeta(room, claimChanges(room.chat.name, me.id))) return;
        say('You are now the admin');
        reopen(room);
      }),
    );
  }

  // ---- 4. admin settings
  const settings = admin
    ? section(
        'Admin settings',
        h(
          'div',
          { class: 'gi-box' },
          switchRow('Only admins can change the name and photo', meta && meta.lockInfo, (on) => {
            if (!setMeta(room, { lockInfo: on })) reopen(room);
          }),
          switchRow('Only admins can send messages', meta && meta.lockSend, (on) => {
            if (!setMeta(room, { lockSend: on })) reopen(room);
          }),
        ),
      )
    : null;

  // ---- 5. members
  const rows = [ownRow(room, me, reopen), ...others.map((p) => memberRow(room, p, { admin, removedMe }, reopen))];
  const members = section(
    'Members',
    h('div', { class: 'gi-box gi-list' }, rows),
    others.length
      ? null
      : h(
          'div',
          { class: 'gi-empty' },
          h('p', { text: NOBODY_NOTE }),
          removedMe ? null : h('button', { type: 'button', class: 'link-btn', onclick: () => callHook('shareDialog', room) }, 'Show QR code'),
        ),
  );

  // ---- 6. removed members
  const gone = admin && meta && meta.removed.length ? section('Removed', h('div', { class: 'gi-box gi-list' }, removedRows(room, reopen))) : null;

  // ---- 7. buttons
  function save() {
    const typed = nameField ? clip(nameField.value.trim(), TITLE_MAX) : '';
    const title = typed || chat.name;
    const changes = {};
    if (title !== chat.name) changes.title = title;
    if ((draft.photo || null) !== chatPhoto(room)) changes.photo = draft.photo || null;
    if (!Object.keys(changes).length) {
      closeModal();
      return;
    }
    if (!setMeta(room, changes)) return;
    closeModal();
    say('Saved');
  }
  const actions = [btn('My name & photo', () => callHook('editProfile'), 'ghost'), editable ? btn('Save', save) : btn('Close', closeModal)];

  const focused = nameField && showing && showing.card.isConnected && showing.card.contains(document.activeElement) && document.activeElement.classList.contains('gi-name-in');
  const card = openModal('Group info', h('div', { class: 'gi' }, head, media, strip instanceof Node ? strip : null, notice, settings, members, gone), actions);
  card.classList.add('gi-card');
  // the name field is not focused by itself: the screen is mostly read
  card.tabIndex = -1;
  if (focused) nameField.focus();
  else card.focus({ preventScroll: true });
  showing = { chat, card, draft };
  return card;
}

// An open Group info follows changes of its chat (someone else's edit, a move, a removal).
onChatChange((room) => {
  if (!showing || !showing.card.isConnected || showing.chat !== room.chat) return;
  groupInfo(room);
});

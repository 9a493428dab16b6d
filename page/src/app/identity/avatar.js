// Round avatars: a person's or chat's initial on its colour, covered by its photo when it
// has an acceptable one. Names are only ever set as text.
import { h } from '../../core/dom.js';
import { colorFor, safeColor } from '../../core/format.js';
import { safePhoto } from './photo-rules.js';

/** The first character (code point) of the trimmed name in upper case, "?" when empty. */
export function initial(name) {
  const first = Array.from(String(name === null || name === undefined ? '' : name).trim())[0];
  return first ? first.toUpperCase() : '?';
}

/** A round element `size` pixels wide; `online` adds the presence mark. */
export function avatar(name, color, size = 40, online = false, photo = null) {
  const px = Math.max(1, Math.round(Number(size) || 40));
  const el = h('span', { class: online ? 'avatar online' : 'avatar', 'aria-hidden': 'true' });
  el.style.width = px + 'px';
  el.style.height = px + 'px';
  el.style.fontSize = Math.round(px * 0.42) + 'px';
  el.style.backgroundColor = safeColor(color);
  if (safePhoto(photo)) el.append(h('img', { src: photo, alt: '', draggable: 'false' }));
  else el.append(h('span', { class: 'avatar-letter', text: initial(name) }));
  return el;
}

/** The photo in the chat's settings record, or null. */
export function chatPhoto(room) {
  const meta = room && room.chat && room.chat.meta;
  return meta && safePhoto(meta.photo) ? meta.photo : null;
}

/** The chat's colour: from its first secret, so it stays when the chat moves to a new one. */
export function chatColor(room) {
  const chat = (room && room.chat) || {};
  return colorFor(chat.key0 || chat.secret || '');
}

/** The avatar of a chat: its photo, or its initial on its colour. */
export function chatAvatar(room, size, online) {
  return avatar(room.chat.name, chatColor(room), size, online, chatPhoto(room));
}

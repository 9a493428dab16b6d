// The own identity `me` ("vq.me") and the saved chats ("vq.chats"), loaded first thing at
// start. A device without an identity gets a new one, saved at once, before anything uses it.
import { COLORS } from '../../core/constants.js';
import { b64u, rnd } from '../../core/bytes.js';
import { clip, safeColor } from '../../core/format.js';
import { store } from '../../core/store.js';
import { hooks } from '../../core/hooks.js';
import { me, setMe, setChats } from '../../core/state.js';
import { safePhoto } from './photo-rules.js';
import { loadPics } from './photos.js';
import { SECRET_RE } from '../dialogs/secret.js';

export const ME_KEY = 'vq.me';
export const CHATS_KEY = 'vq.chats';
export const NAME_MAX = 30;

const randomInt = (n) => rnd(4).reduce((a, b) => a * 256 + b, 0) % n;

export function newIdentity() {
  return {
    id: b64u(rnd(6)),
    name: 'Guest ' + (100 + randomInt(900)),
    color: COLORS[randomInt(COLORS.length)],
    photo: null,
    ph: '',
  };
}

// A stored identity keeps its id; fields that went bad fall back to safe values.
function cleanIdentity(m) {
  const photo = safePhoto(m.photo) ? m.photo : null;
  return {
    ...m,
    id: m.id,
    name: typeof m.name === 'string' && m.name.trim() ? m.name : 'Guest ' + (100 + randomInt(900)),
    color: safeColor(m.color),
    photo,
    ph: photo && typeof m.ph === 'string' ? clip(m.ph, 20) : '',
  };
}

export function loadIdentity() {
  const stored = store.get(ME_KEY, null);
  if (stored && typeof stored === 'object' && typeof stored.id === 'string' && stored.id) {
    setMe(cleanIdentity(stored));
  } else {
    setMe(newIdentity());
    saveMe();
  }
  const list = store.get(CHATS_KEY, []);
  setChats(
    Array.isArray(list)
      ? list.filter((c) => c && typeof c === 'object' && typeof c.secret === 'string' && SECRET_RE.test(c.secret))
      : [],
  );
  loadPics();
}

export function saveMe() {
  store.set(ME_KEY, me);
}

hooks.loadIdentity = loadIdentity;

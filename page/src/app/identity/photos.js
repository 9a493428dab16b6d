// Profile photos: the cache of other people's photos ("vq.pics", at most 80), asking members
// for a photo their hello announced, redrawing where photos show, and picking the own photo.
import { h } from '../../core/dom.js';
import { toast } from '../../core/ui.js';
import { store } from '../../core/store.js';
import { callHook } from '../../core/hooks.js';
import { me, active } from '../../core/state.js';
import { deps } from '../../relay/room-deps.js';
import { tell } from '../../relay/ui-callbacks.js';
import { safePhoto, trimPics } from './photo-rules.js';

const PICS_KEY = 'vq.pics';
export const PICS_MAX = 80;
const SAVE_DELAY_MS = 500;
const REFRESH_DELAY_MS = 250;
const ASK_EVERY_MS = 60000;
const PHOTO_PX = 192;
const JPEG_Q = 0.82;
const JPEG_Q_SMALL = 0.6;
const JPEG_BIG = 60000;

// ---------------------------------------------------------------- the cache

/** Loads the cache; entries that are not a photo are left out. */
export function loadPics() {
  const raw = store.get(PICS_KEY, null);
  // no prototype: member ids are received texts, "__proto__" included
  const pics = Object.create(null);
  if (raw && typeof raw === 'object' && !Array.isArray(raw)) {
    for (const id of Object.keys(raw)) {
      const e = raw[id];
      if (e && typeof e === 'object' && safePhoto(e.d)) {
        pics[id] = { ph: typeof e.ph === 'string' ? e.ph.slice(0, 20) : '', d: e.d, t: Number(e.t) || 0 };
      }
    }
  }
  trimPics(pics, PICS_MAX);
  deps.pics = pics;
}

let saveT = null;

/** Writes the cache 500 ms after the last change, keeping the 80 newest. */
export function savePics() {
  clearTimeout(saveT);
  saveT = setTimeout(savePicsNow, SAVE_DELAY_MS);
}

export function savePicsNow() {
  clearTimeout(saveT);
  saveT = null;
  trimPics(deps.pics, PICS_MAX);
  store.set(PICS_KEY, deps.pics);
}

/** The own photo for the own id, else the cached photo of that member, else null. */
export function userPhoto(id) {
  if (me && id === me.id) return safePhoto(me.photo) ? me.photo : null;
  const pics = deps.pics;
  const e = pics && Object.prototype.hasOwnProperty.call(pics, id) ? pics[id] : null;
  return e && safePhoto(e.d) ? e.d : null;
}

// Chat secret + "|" + member id → when this device last asked.
const asked = new Map();

/** Asks a member for their photo, at most once a minute per member and chat. */
export function askPhoto(room, id) {
  if (!me || !id || id === me.id || room.chat.legacyOf) return;
  const key = room.chat.secret + '|' + id;
  const now = room.env.now();
  if (now - (asked.get(key) ?? -Infinity) < ASK_EVERY_MS) return;
  if (room.send({ t: 'pic?', who: id, from: me.id })) asked.set(key, now);
}

let refreshT = null;

/** 250 ms after the last call: the list, the own profile button and the open chat redraw. */
export function refreshPhotos() {
  clearTimeout(refreshT);
  refreshT = setTimeout(() => {
    refreshT = null;
    tell('renderList');
    callHook('drawProfile');
    if (active) {
      tell('renderHeader');
      callHook('renderMsgs');
    }
  }, REFRESH_DELAY_MS);
}

Object.assign(deps, { askPhoto, savePics, refreshPhotos, safePhoto });

// ---------------------------------------------------------------- picking the own photo

/**
 * Lets the user choose a picture; gives the callback its centred square as a 192 × 192 JPEG
 * data URL (quality 0.82, or 0.6 when that is longer than 60000 characters).
 */
export function pickPhoto(callback) {
  pickFile('image/*', async (file) => {
    try {
      callback(await squareJpeg(file));
    } catch {
      toast('Could not open that picture');
    }
  });
}

/** Lets the user choose one file; the input lives outside any dialog so it never takes the focus. */
export function pickFile(accept, onFile) {
  const input = h('input', { type: 'file', accept, hidden: true });
  input.addEventListener('change', () => {
    const file = input.files && input.files[0];
    input.remove();
    if (file) onFile(file);
  });
  input.addEventListener('cancel', () => input.remove());
  document.body.append(input);
  input.click();
}

/** A picture file as a centred square JPEG data URL of 192 × 192 pixels. */
export async function squareJpeg(file) {
  const img = await loadImage(file);
  const w = img.naturalWidth || img.width;
  const hgt = img.naturalHeight || img.height;
  if (!w || !hgt) throw new Error('empty picture');
  const side = Math.min(w, hgt);
  const canvas = document.createElement('canvas');
  canvas.width = PHOTO_PX;
  canvas.height = PHOTO_PX;
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.fillStyle = '#ffffff'; // transparent pictures get a white ground, not black
  ctx.fillRect(0, 0, PHOTO_PX, PHOTO_PX);
  ctx.drawImage(img, (w - side) / 2, (hgt - side) / 2, side, side, 0, 0, PHOTO_PX, PHOTO_PX);
  let url = canvas.toDataURL('image/jpeg', JPEG_Q);
  if (url.length > JPEG_BIG) url = canvas.toDataURL('image/jpeg', JPEG_Q_SMALL);
  if (!safePhoto(url)) throw new Error('not a photo');
  return url;
}

/** Decodes a picture file into an image element. */
export function loadImage(file) {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => {
      URL.revokeObjectURL(url);
      resolve(img);
    };
    img.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('cannot open picture'));
    };
    img.src = url;
  });
}

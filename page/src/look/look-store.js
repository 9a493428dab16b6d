// Where the appearance is kept: the record in "vq.look", the wallpaper photo in the file store.
import { store } from '../core/store.js';
import { idb } from '../core/idb.js';
import { LOOK_KEY, WALL_KEY, cleanLook } from './look-rules.js';

export const readLook = () => cleanLook(store.get(LOOK_KEY, null));

/** Changes some fields, keeps the whole record and gives it. */
export function changeLook(patch) {
  const look = cleanLook({ ...readLook(), ...patch });
  store.set(LOOK_KEY, look);
  return look;
}

/** The kept wallpaper photo, or null (none kept, or no file store). */
export async function loadPhoto() {
  const rec = await idb.get(WALL_KEY);
  const blob = rec && rec.blob;
  return blob instanceof Blob && blob.size > 0 ? blob : null;
}

/** Keeps the photo; gives false when the file store refused it. */
export const keepPhoto = (blob) => idb.put(WALL_KEY, { blob });

export const dropPhoto = () => idb.del(WALL_KEY);

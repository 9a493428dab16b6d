// Keeping files on this device, so they are still there after a reload. The first file kept
// asks the browser to keep the page's storage, so it is not cleared under storage pressure.
import { KEEP_MAX } from '../core/constants.js';

let askedPersist = false;

function askPersist() {
  if (askedPersist) return;
  askedPersist = true;
  try {
    const s = navigator.storage;
    if (s && typeof s.persist === 'function') s.persist().catch(() => {});
  } catch {
    /* the browser does not offer it */
  }
}

export function keepFile(room, m, blob) {
  if (!room || !m || !blob || blob.size > KEEP_MAX) return;
  askPersist();
  // Held until the write settles, so a save of the history can wait for the files it names.
  let put;
  try {
    put = Promise.resolve(room.env.idb.put(room.chat.secret + '|' + m.mid, { blob, t: room.env.now() }));
  } catch (e) {
    put = Promise.reject(e);
  }
  put = put.catch(() => {}); // a store that cannot take it simply does not keep it
  room.keeping.add(put);
  put.finally(() => room.keeping.delete(put));
}

// The file store seen whole: every record that carries bytes, for a backup; writing records
// back; deleting the whole database. The page's own file store (core/idb.js) works key by key,
// so listing runs on a connection of its own that is closed again at once.
import { idb } from '../core/idb.js';

const DB_NAME = 'vq-files';
const STORE = 'f';

function openDb() {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(DB_NAME, 1);
    // the same upgrade as the page's own: a first open must leave the store in place for it
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error || new Error('The file store cannot be opened'));
    req.onblocked = () => reject(new Error('The file store is busy'));
  });
}

/** Every record with bytes: { k: key, blob, w: its time in ms or 0 }, in key order. */
export async function fileRecords() {
  if (typeof indexedDB === 'undefined') return [];
  const db = await openDb();
  try {
    return await new Promise((resolve, reject) => {
      const out = [];
      const tx = db.transaction(STORE, 'readonly');
      const req = tx.objectStore(STORE).openCursor();
      req.onsuccess = () => {
        const cur = req.result;
        if (!cur) return;
        const v = cur.value;
        if (typeof cur.key === 'string' && v && v.blob instanceof Blob) {
          out.push({ k: cur.key, blob: v.blob, w: Number.isFinite(v.t) && v.t > 0 ? v.t : 0 });
        }
        cur.continue();
      };
      tx.oncomplete = () => resolve(out);
      tx.onerror = () => reject(tx.error || new Error('The file store cannot be read'));
      tx.onabort = () => reject(tx.error || new Error('The file store cannot be read'));
    });
  } finally {
    db.close();
  }
}

/** Stores each { k, blob, w } as { blob, t } (t: w, or now when 0). False when any could not be kept. */
export async function putFiles(list, now = Date.now()) {
  let ok = true;
  for (const f of list) {
    if (!(await idb.put(f.k, { blob: f.blob, t: f.w || now }))) ok = false;
  }
  return ok;
}

/** Deletes the whole database; settles also when that fails or has to wait for another connection. */
export function deleteFileStore() {
  return new Promise((resolve) => {
    try {
      const req = indexedDB.deleteDatabase(DB_NAME);
      req.onsuccess = () => resolve(true);
      req.onerror = () => resolve(false);
      req.onblocked = () => resolve(false);
    } catch {
      resolve(false);
    }
  });
}

// The file store: IndexedDB database "vq-files", object store "f" with caller-given keys.
// Without IndexedDB (or when it fails) files are simply not kept: get gives null, put false.

const DB_NAME = 'vq-files';
const STORE = 'f';

let opening = null;

// Opened once, on first use; every later call shares the same request.
function db() {
  if (!opening) {
    opening = new Promise((resolve, reject) => {
      const req = indexedDB.open(DB_NAME, 1);
      req.onupgradeneeded = () => {
        if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE);
      };
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    opening.catch(() => {}); // callers see the failure; keep it from being reported as unhandled
  }
  return opening;
}

// One operation in its own transaction; settles when the transaction completes.
async function run(mode, op, ok, fail) {
  try {
    const d = await db();
    return await new Promise((resolve) => {
      const tx = d.transaction(STORE, mode);
      const req = op(tx.objectStore(STORE));
      tx.oncomplete = () => resolve(ok(req));
      tx.onerror = () => resolve(fail);
      tx.onabort = () => resolve(fail);
    });
  } catch {
    return fail;
  }
}

export const idb = {
  get: (key) => run('readonly', (s) => s.get(key), (req) => req.result ?? null, null),
  put: (key, value) => run('readwrite', (s) => s.put(value, key), () => true, false),
  del: (key) => run('readwrite', (s) => s.delete(key), () => undefined, undefined),
  // Every key that begins with the prefix. Callers pass a chat secret followed by "|", so a
  // chat whose secret merely starts with another chat's secret keeps its files.
  delPrefix: (prefix) =>
    run('readwrite', (s) => s.delete(IDBKeyRange.bound(prefix, prefix + '\uffff')), () => undefined, undefined),
};

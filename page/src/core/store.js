// Local storage of JSON values under "vq." keys. Storage that is full, blocked or holds
// something unreadable never stops the page: reads give the caller's default, writes are dropped.

export const store = {
  get(key, def) {
    try {
      const raw = localStorage.getItem(key);
      return raw === null ? def : JSON.parse(raw);
    } catch {
      return def;
    }
  },
  set(key, value) {
    try {
      localStorage.setItem(key, JSON.stringify(value));
    } catch {
      // full or blocked: the value is simply not kept
    }
  },
  del(key) {
    try {
      localStorage.removeItem(key);
    } catch {
      // blocked storage: nothing to remove
    }
  },
};

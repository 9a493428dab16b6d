// The page-wide state every screen shares. Exports are live bindings: importers always see
// the current value; change them only through the setters. The same values are reachable as
// window.me, window.chats, window.rooms and window.active for the phone shell and for tests.

/** The own identity record (id, name, color, photo, ph), or null before it is loaded. */
export let me = null;
/** The saved chat records, in the saved order. */
export let chats = [];
/** Chat secret → Room, one per saved chat. */
export const rooms = new Map();
/** The open chat's Room, or null. */
export let active = null;

export function setMe(v) {
  me = v;
}
export function setChats(v) {
  chats = Array.isArray(v) ? v : [];
}
export function setActive(room) {
  active = room || null;
}

/** Installs the live window views; a page-wide name must not be a stale copy. */
export function exposeState(win = window) {
  const view = (get, set) => ({ get, set, enumerable: true, configurable: true });
  // rooms is mutated in place, never replaced, so it has no setter.
  Object.defineProperties(win, {
    me: view(() => me, setMe),
    chats: view(() => chats, setChats),
    rooms: { get: () => rooms, enumerable: true, configurable: true },
    active: view(() => active, setActive),
  });
}

// Screens that follow a chat's settings (the open Group info) hear of every change here.
const listeners = new Set();

/** fn(room) runs after a chat's record or membership changed; gives the way to stop. */
export function onChatChange(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export function chatChanged(room) {
  for (const fn of [...listeners]) {
    try {
      fn(room);
    } catch {
      // a screen that cannot redraw must not stop the others
    }
  }
}

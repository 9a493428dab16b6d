// Expiry of disappearing messages: every run of the clock removes, in every chat, the
// messages whose time has come, as a local deletion (history and kept file go, nothing is
// sent: each device removes its own copy). Each room remembers its next expiry, so a run
// looks through a chat's messages only when something in it is due or the chat changed.
import { rooms } from '../core/state.js';
import { ui } from '../relay/ui-callbacks.js';

const next = new WeakMap(); // room → { at: ms of the earliest expiry (Infinity: none), n: message count then }

function scan(room) {
  let at = Infinity;
  for (const m of room.msgs) if (m.exp && m.exp < at) at = m.exp;
  const entry = { at, n: room.msgs.length };
  next.set(room, entry);
  return entry;
}

/** A message entered a room: its expiry may be the room's next one. */
export function noteAdded(room, m) {
  const entry = room && m && m.exp ? next.get(room) : null;
  if (!entry) return;
  if (m.exp < entry.at) entry.at = m.exp;
  entry.n = room.msgs.length;
}

/** Removes every expired message of one room; gives how many went. */
export function sweepRoom(room, now) {
  let entry = next.get(room);
  // a count that moved without our notice (a history load, a wrapper replaced) means a fresh look
  if (!entry || entry.n !== room.msgs.length) entry = scan(room);
  if (entry.at > now) return 0;
  const due = room.msgs.filter((m) => m.exp && m.exp <= now).map((m) => m.mid);
  for (const mid of due) room.removeMsg(mid);
  scan(room);
  return due.length;
}

/** The clock's step: every chat on its own, so one failing chat does not keep the others. */
export function ttlSweep(now = Date.now()) {
  let removed = 0;
  for (const room of rooms.values()) {
    try {
      removed += sweepRoom(room, now);
    } catch {
      // the next run tries this chat again
    }
  }
  return removed;
}

/** Follows new messages through the screens' callback, keeping what was there. */
export function followAdded() {
  const shown = ui.msgAdded;
  ui.msgAdded = (room, m) => {
    noteAdded(room, m);
    return shown(room, m);
  };
}

// Sending what is due, on every run of the clock. The list is rewritten without the due
// entries before any is sent, so an entry goes out at most once, even when sending fails
// half-way or a second run starts. A chat without a connection keeps the message in its
// outbox until it connects.
//
// Tabs of one browser share the list. Each takes the due entries under the "vq-sched" lock,
// and claims each one with a lock of its own before sending it: another tab's copy of local
// storage may lag a moment behind the write, so the list alone cannot tell it that an entry
// is gone, while the claim is held where every tab asks. Without a lock service every tab
// sends what it finds due, as before.
import { toast } from '../core/ui.js';
import { tell } from '../relay/ui-callbacks.js';
import { canSend } from '../app/chats/chat-view.js';
import { splitDue } from './sched-rules.js';
import { readSched, writeSched } from './sched-store.js';
import { canWrite, roomFor } from './sched-chats.js';

const LOCK = 'vq-sched';
// far longer than local storage takes to reach the other tabs
const CLAIM_HOLD_MS = 120000;

function lockService() {
  const locks = typeof navigator !== 'undefined' && navigator.locks;
  return locks && typeof locks.request === 'function' ? locks : null;
}

/** Reads the list, writes it back without the entries due at `now`; gives those. */
function cutDue(now) {
  const { due, rest } = splitDue(readSched(), now);
  if (due.length) writeSched(rest);
  return due;
}

/** Whether this tab got the entry: false when another tab claimed it first. */
function claim(locks, id) {
  return new Promise((resolve) => {
    locks
      .request(LOCK + ':' + id, { ifAvailable: true }, (lock) => {
        resolve(!!lock);
        return lock ? new Promise((release) => setTimeout(release, CLAIM_HOLD_MS)) : undefined;
      })
      .catch(() => resolve(true)); // a lock service that refuses: as without one
  });
}

/** The due entries this tab is to send; taken out of the stored list. */
async function takeDue(now) {
  const locks = lockService();
  if (!locks) return cutDue(now);
  try {
    return await locks.request(LOCK, async () => {
      const due = cutDue(now);
      const mine = [];
      for (const e of due) if (await claim(locks, e.id)) mine.push(e);
      return mine;
    });
  } catch {
    return cutDue(now);
  }
}

/** Gives the number of messages sent. */
export async function schedTick(now = Date.now()) {
  const due = await takeDue(now);
  if (!due.length) return 0;
  let sent = 0;
  for (const e of due.sort((a, b) => a.at - b.at)) {
    const room = roomFor(e.secret);
    if (!room) continue; // the chat was left: dropped without a word
    if (!canWrite(room, canSend)) {
      toast('A scheduled message could not be sent: you cannot write in ' + room.chat.name + ' any more');
      continue;
    }
    try {
      room.sendMsg({ text: e.text });
      sent++;
    } catch {
      // one chat failing does not keep the others
    }
  }
  if (sent) tell('renderList');
  return sent;
}

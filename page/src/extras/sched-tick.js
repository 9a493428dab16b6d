// Sending what is due, on every run of the clock. The list is rewritten without the due
// entries before any is sent, so an entry goes out at most once, even when sending fails
// half-way or a second run starts. A chat without a connection keeps the message in its
// outbox until it connects.
import { toast } from '../core/ui.js';
import { tell } from '../relay/ui-callbacks.js';
import { canSend } from '../app/chats/chat-view.js';
import { splitDue } from './sched-rules.js';
import { readSched, writeSched } from './sched-store.js';
import { canWrite, roomFor } from './sched-chats.js';

/** Gives the number of messages sent. */
export function schedTick(now = Date.now()) {
  const { due, rest } = splitDue(readSched(), now);
  if (!due.length) return 0;
  writeSched(rest);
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

// The scheduled entries under "vq.sched": read whole, written whole.
import { store } from '../core/store.js';
import { b64u, rnd } from '../core/bytes.js';
import { SCHED_KEY, cleanList, entriesOf } from './sched-rules.js';

export const readSched = () => cleanList(store.get(SCHED_KEY, []));
export const writeSched = (list) => store.set(SCHED_KEY, list);

/** Appends an entry; gives it. */
export function addSched(secret, text, at) {
  const entry = { id: b64u(rnd(6)), secret, text, at };
  const list = readSched();
  list.push(entry);
  writeSched(list);
  return entry;
}

export function deleteSched(id) {
  writeSched(readSched().filter((e) => e.id !== id));
}

/** A chat's scheduled entries, soonest first. */
export const schedFor = (room) => (room && room.chat ? entriesOf(readSched(), room.chat.secret) : []);

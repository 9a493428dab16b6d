// Keeping in step with the desktop host: a poll every 1.5 s reports visibility, profile and
// chat list and collects the host's inbox counter and one queued action; a change of the
// counter replays what the host kept, through each room's own handler.
import { store } from '../core/store.js';
import { me, chats, rooms } from '../core/state.js';
import { vqAction } from '../core/actions.js';
import { dlog } from '../core/log.js';
import { deps } from '../relay/room-deps.js';
import { tell } from '../relay/ui-callbacks.js';
import { fromB64, hostFetch } from '../core/host-api.js';

// The replay after a counter change overlaps the last catch-up by this much.
const OVERLAP_MS = 5000;

/** The poll loop's state: a poll under way, the host's counter seen last, the last catch-up. */
export const bridge = { polling: false, deskSeq: -1, deskSince: Date.now() };

const text = (v) => (v === null || v === undefined ? '' : String(v));

function hideFlag() {
  const lock = store.get('vq.lock', null);
  return !!(lock && typeof lock === 'object' && lock.h && lock.hide !== false);
}

/** The poll request: what the host needs to watch the chats while no window is open. */
export function pollBody() {
  const who = me || {};
  let ek = '';
  try {
    ek = text(deps.myEk());
  } catch {
    // the key pair is not ready yet
  }
  return {
    visible: !document.hidden && document.hasFocus(),
    meId: text(who.id),
    meName: text(who.name),
    meColor: text(who.color),
    ek,
    ph: text(who.ph),
    hide: hideFlag(),
    chats: chats
      .filter((c) => c && typeof c.secret === 'string')
      .map((c) => ({
        secret: c.secret,
        name: text(c.name),
        mv: c.meta && typeof c.meta.v === 'number' ? c.meta.v : 0,
        legacy: false,
      })),
  };
}

// Features may wrap the window's action hook; the poll hands actions to whatever is there.
function act(action) {
  const hook = typeof window.vqAction === 'function' ? window.vqAction : vqAction;
  hook(action);
}

/** One poll; a poll still under way is not doubled. Failures leave the page as it was. */
export async function deskPoll() {
  if (bridge.polling) return;
  bridge.polling = true;
  try {
    const res = await hostFetch('/api/poll', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(pollBody()),
    });
    const ans = await res.json();
    store.set('vq.deskLast', Date.now());
    if (ans && typeof ans.seq === 'number' && ans.seq !== bridge.deskSeq) {
      // The first answer only records the counter: the start-up replay already caught up.
      const first = bridge.deskSeq < 0;
      bridge.deskSeq = ans.seq;
      // Taken before the replay, so what the host stores while it runs falls in the next overlap.
      const seen = Date.now();
      if (!first) await deskReplay(bridge.deskSince - OVERLAP_MS);
      bridge.deskSince = seen;
    }
    if (ans && typeof ans.act === 'string' && ans.act) act(ans.act);
  } catch {
    // the host is not running or gave no JSON: the page carries on as a plain client
  } finally {
    bridge.polling = false;
  }
}

const READ_KEY = 'vq.deskRead';

/** Where the last replay of the host's inbox ended: { run, q }, or null. */
function readMark() {
  const v = store.get(READ_KEY, null);
  return v && typeof v.run === 'string' && v.run && v.run.length <= 40 && Number.isSafeInteger(v.q) && v.q >= 0 ? v : null;
}

function markRead(run, q, items) {
  let last = q;
  for (const item of items) if (item && Number.isSafeInteger(item.q) && item.q > last) last = item.q;
  store.set(READ_KEY, { run: String(run).slice(0, 40), q: last });
}

/**
 * Feeds the host's kept objects from `since` (ms) on to their rooms, as if they had just
 * arrived; the rooms drop what they already hold. Only counts change meanwhile: no sounds,
 * no notifications (`vqReplaying`).
 */
export async function deskReplay(since) {
  // Read by the host's sequence where this page read the same run of the host before: a wall
  // clock set back would hide what was stored meanwhile. `since` is for hosts without one.
  const read = readMark();
  let path = '/api/inbox?since=' + Math.floor(Number(since) || 0);
  if (read) path += '&after=' + read.q + '&run=' + encodeURIComponent(read.run);
  let items;
  let run;
  try {
    const res = await hostFetch(path);
    run = res.headers.get('X-VQ-Run');
    items = await res.json();
  } catch {
    return;
  }
  if (!Array.isArray(items)) return;
  if (run) markRead(run, read && read.run === run ? read.q : 0, items);
  if (!items.length) return;
  window.vqReplaying = true;
  let fed = 0;
  try {
    for (const item of items) {
      try {
        const room = item && typeof item.s === 'string' ? rooms.get(item.s) : null;
        if (!room || !item.o) continue;
        const bytes = typeof item.b === 'string' && item.b ? fromB64(item.b) : undefined;
        // when the host took it off its link: an SOS kept by the host is as fresh as that
        window.vqReplayAt = Number.isFinite(item.t) ? item.t : undefined;
        room.handle(item.o, bytes);
        fed++;
      } catch {
        // one bad item must not keep the others out
      }
    }
  } finally {
    window.vqReplaying = false;
    window.vqReplayAt = undefined;
    tell('renderList');
    tell('updateTitle');
  }
  dlog('keep', 'replayed ' + fed + ' of ' + items.length + ' kept items');
}

// What a room does with one opened object: the entry checks, then the handler of its kind.
// Also the way in for objects the desktop host kept while the page was closed.
import { EPHEMERAL, STALE_MS } from './kinds.js';
import { use } from './room-deps.js';
import { contentHandlers } from './room-content.js';
import { str } from './room-incoming-msg.js';
import { onSyncAnswer } from './room-catchup.js';
import { tell } from './ui-callbacks.js';
import { mergeCopy, takeCopy } from './room-copies.js';
import { noteStamp, sentAgo } from './room-clocks.js';

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

// Kinds that other features act on, and the feature entry that gets them.
const featureHandlers = {
  meta: 'onMeta',
  rekey: 'onRekey',
  call: 'onCall',
  fx: 'onFx',
  loc: 'onLoc',
  locq: 'onLoc',
  places: 'onLoc',
  dm: 'onDm',
};

export function handle(room, o, bytes) {
  if (!o || typeof o !== 'object' || typeof o.t !== 'string') return;
  const me = room.env.me();
  const myId = me ? me.id : '';
  const legacy = !!room.chat.legacyOf;
  // late: sent long ago by the sender's own clock, as far as this device knows that clock
  const now = room.env.now();
  const sender = str(typeof o.from === 'string' ? o.from : o.id, 40);
  if (!o.rp && sender !== myId) noteStamp(room, sender, o.sts, now);
  const late = typeof o.sts === 'number' && sentAgo(room, sender, o.sts, now) > STALE_MS;

  // A ring that comes too late to answer still leaves a trace.
  if (late && o.t === 'call' && o.k === 'ring' && o.cid && o.from !== myId && !legacy) {
    tell('logCall', room, {
      cid: str(o.cid, 30), dir: 'in', missed: true, video: !!o.video, from: str(o.from, 40),
      name: str(o.name, 40), color: HEX_COLOR.test(o.color) ? o.color : '', t: o.sts,
    });
    return;
  }
  if (late && EPHEMERAL.has(o.t)) return;

  if (o.t === 'sync?') {
    if (o.id !== myId && !legacy) room.replayFor(o);
    return;
  }
  if (o.t === 'sync!') {
    const rid = str(o.rid, 20);
    if (rid) {
      room.syncDone.add(rid);
      onSyncAnswer(room, o, rid);
    }
    return;
  }
  // An old secret is only watched for members who still need the new one, and for a move of
// it that another admin made.
  if (legacy) {
    if (o.t === 'hello') use('legacyHello', room, o);
    else if (o.t === 'rekey') use('legacyRekey', room, o);
    return;
  }
  // a catch-up copy of a message held or deleted here brings what changed meanwhile
  const copy = o.t === 'msg' && o.rp === 1;
  if (copy && takeCopy(room, o)) return;
  const content = Object.prototype.hasOwnProperty.call(contentHandlers, o.t) ? contentHandlers[o.t] : null;
  if (content) content(room, o, bytes);
  if (copy) {
    const m = room.byId.get(str(o.mid, 40));
    if (m && mergeCopy(room, m, o)) {
      tell('msgChanged', room, m);
      room.save();
    }
  }
  else if (Object.prototype.hasOwnProperty.call(featureHandlers, o.t)) use(featureHandlers[o.t], room, o);
}

// The room engine's side of signed admin objects: pinning only keys the chat can vouch for,
// members that announce signing, an admin's delete of another member's message, and our own
// admin objects going out signed.
import { dlog } from '../core/log.js';
import { use } from '../relay/room-deps.js';
import { removeMsg } from '../relay/room-messages.js';
import { noteDel } from '../relay/room-dels.js';
import { checkSigned, markSigner } from './authority.js';
import { signed } from './keys.js';

/** A hello announced that the member's pinned key signs its admin objects. */
export function helloSigns(room, id) {
  if (markSigner(room.chat, id)) use('saveChats');
}

/** A key announced under an id that the chat names another fingerprint for. */
export function keyRefused(room, id) {
  dlog('warn', `${room.chat.name}: a key announced for ${id} is not the one the chat names; not pinned`);
}

/** An admin's delete of someone else's message counts once its signature checked out. */
export function adminDel(room, o, mid) {
  const chat = room.chat;
  checkSigned(chat, o, o.from, 'a delete', (room.env.me() || {}).id).then((got) => {
    const m = room.byId.get(mid);
    if (got === 'bad' || room.dead || room.chat !== chat || !m) return;
    noteDel(room, m, o);
    removeMsg(room, mid);
  });
  return 'checking';
}

/** Queues one of our admin objects with our signature; gives a promise of what went out (null on failure). */
export function queueSigned(room, o) {
  return signed(o)
    .then((s) => {
      if (room.dead) return null;
      room.queue(s);
      return s;
    })
    .catch((e) => {
      dlog('err', room.chat.name + ': signing: ' + (e && e.message));
      return null;
    });
}

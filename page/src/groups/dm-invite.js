// Starting a one-to-one chat with a member of a group: a new secret, sealed for the key
// pinned for that member in the group and sent there as "dm". The invitation is sent again
// whenever the member announces itself in the group, until they turn up in the new chat.
import { b64u, rnd } from '../core/bytes.js';
import { callHook } from '../core/hooks.js';
import { closeModal } from '../core/ui.js';
import { chats, rooms } from '../core/state.js';
import { use } from '../relay/room-deps.js';
import { ekReady, myEk, wrapFor } from './keys.js';
import { pinnedKey } from './people.js';
import { say } from './notice.js';
import { addOneToOne, dmFind } from './dm-chat.js';
import {
  DEFAULT_CHAT, NOT_SENT, RESEND_DELAY_MS, helloStep, isGroupOf, noKeyText, sentText, startedText,
} from './dm-rules.js';

const SECRET_BYTES = 16;
const ID_MAX = 40;

// One-to-one chat secret → when its invitation was last sent again (this page life).
const resentAt = new Map();

/**
 * Sends the invitation of a pending one-to-one chat into its group. Gives whether it went
 * out: false without a link, without the person's pinned key, or when the group is not the
 * one the chat came from.
 */
export async function dmSendInvite(group, room) {
  const chat = room && room.chat;
  const me = group && group.env.me();
  if (!me || !chat || !chat.dmWith || !isGroupOf(group.chat, chat.dmVia) || group.dead) return false;
  const to = chat.dmWith;
  const pub = pinnedKey(group.chat, to);
  if (!pub) return false;
  await ekReady();
  let box;
  try {
    box = await wrapFor(pub, chat.secret);
  } catch {
    return false; // a pinned text that is no key
  }
  return group.send({
    t: 'dm', from: me.id, to, ek: myEk(), name: me.name, color: me.color, via: group.chat.name, iv: box.iv, c: box.c,
  });
}

/**
 * From the message menu and a member row: opens the one-to-one chat with the person, or
 * makes one and invites them. Gives the chat's Room, or null.
 */
export async function dmStart(group, id, name) {
  const me = group && group.env.me();
  if (!me || typeof id !== 'string' || !id || id === me.id) return null;
  const existing = dmFind(id);
  if (existing) {
    closeModal(); // Group info, when it came from there
    callHook('openChat', existing);
    return existing;
  }
  const member = group.members.get(id);
  const label = (member && member.name) || (typeof name === 'string' ? name.trim().slice(0, ID_MAX) : '');
  if (!pinnedKey(group.chat, id)) {
    say(noKeyText(label));
    return null;
  }
  const room = addOneToOne(b64u(rnd(SECRET_BYTES)), label || DEFAULT_CHAT, id, { dmVia: group.chat.secret, dmPending: Date.now() });
  if (!room) return null;
  const sent = await dmSendInvite(group, room);
  closeModal();
  callHook('openChat', room);
  room.sendMsg({ text: startedText(group.chat.name) });
  say(sent ? sentText(room.chat.name) : NOT_SENT);
  return room;
}

function resendLater(group, chat) {
  group.env.setTimeout(() => {
    const room = rooms.get(chat.secret);
    if (!room || room.chat !== chat || typeof chat.dmPending !== 'number') return;
    dmSendInvite(group, room).catch(() => {});
  }, RESEND_DELAY_MS);
}

/** Every announcement in a normal chat: pending invitations are done, given up or sent again. */
export function dmHello(room, hello) {
  const me = room.env.me();
  const id = hello && typeof hello.id === 'string' ? hello.id.slice(0, ID_MAX) : '';
  if (!me || !id || id === me.id || room.chat.legacyOf) return;
  const now = room.env.now();
  let changed = false;
  for (const chat of chats) {
    const step = helloStep(chat, room.chat, id, now, resentAt.get(chat && chat.secret));
    if (step === 'done' || step === 'giveup') {
      delete chat.dmPending;
      resentAt.delete(chat.secret);
      changed = true;
    } else if (step === 'resend') {
      resentAt.set(chat.secret, now);
      resendLater(room, chat);
    }
  }
  if (changed) use('saveChats');
}

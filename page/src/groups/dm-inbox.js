// Receiving an invitation to a one-to-one chat ("dm" in a group). Only one addressed to us,
// from a member still in the group, carrying the key pinned for that member, counts; its
// secret must open with the pairwise key of that key. Keys are pinned from announcements
// only: an invitation from a member whose key is not pinned yet is turned away with a word,
// and the inviter's next re-send, which follows their announcement, opens.
import { beep } from '../core/sound.js';
import { callHook } from '../core/hooks.js';
import { dlog } from '../core/log.js';
import { IN_APP } from '../core/env.js';
import { appNote } from '../core/nat.js';
import { chats } from '../core/state.js';
import { modalOpen, toast } from '../core/ui.js';
import { SECRET_RE } from '../app/dialogs/secret.js';
import { unwrapFrom } from './keys.js';
import { pinnedKey, removedIds } from './people.js';
import { dmKeyState, inviteTag, noteText, readDm, uncheckedText } from './dm-rules.js';
import { addWaiting, ignoredTags, isWaiting } from './dm-waiting.js';
import { invModal } from './dm-dialog.js';

const isSaved = (secret) => chats.some((c) => c && (c.secret === secret || c.key0 === secret));

function notifyHidden(inv) {
  if (typeof document === 'undefined' || !document.hidden) return;
  const tag = 'inv-' + inv.tag;
  if (IN_APP) {
    appNote(tag, 'Velquin', noteText(inv.name));
    return;
  }
  if (typeof Notification !== 'function' || Notification.permission !== 'granted') return;
  try {
    const n = new Notification('Velquin', { body: noteText(inv.name), tag });
    n.onclick = () => {
      window.focus();
      n.close();
      if (!modalOpen()) invModal(inv);
    };
  } catch {
    // a refused notification is simply not shown
  }
}

/**
 * A received "dm". Gives what became of it, so that callers and tests can tell: "added",
 * "waiting" (already waiting), "ignored" (the user ignored it before), "saved" (the chat is
 * saved already) or "" (not for us, or not genuine).
 */
export async function dmGot(room, o) {
  const chat = room.chat;
  const me = room.env.me();
  if (!me || chat.legacyOf || chat.removedMe) return '';
  const dm = readDm(o, me.id);
  if (!dm || removedIds(room).includes(dm.from)) return '';
  const keyState = dmKeyState(pinnedKey(chat, dm.from), dm.ek);
  if (keyState === 'unknown') {
    dlog('msg', 'invitation from ' + dm.name + ' in ' + chat.name + ': key not known yet');
    toast(uncheckedText(dm.name));
    return '';
  }
  if (keyState !== 'ok') return '';
  const secret = await unwrapFrom(dm.ek, dm.box);
  if (typeof secret !== 'string' || !SECRET_RE.test(secret)) return '';
  const tag = await inviteTag(secret);
  // what the user did meanwhile counts: the checks come after the waits
  if (isSaved(secret)) return 'saved';
  if (isWaiting(secret)) return 'waiting';
  if (ignoredTags().includes(tag)) {
    dlog('msg', 'invitation from ' + dm.name + ' in ' + chat.name + ': ignored before');
    return 'ignored';
  }
  const inv = { S2: secret, tag, from: dm.from, name: dm.name, color: dm.color, via: dm.via || chat.name };
  addWaiting(inv);
  dlog('msg', 'invitation from ' + dm.name + ' in ' + chat.name);
  beep();
  notifyHidden(inv);
  if (!modalOpen() && !callHook('inCall')) invModal(inv);
  return 'added';
}

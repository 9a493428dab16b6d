// The admins' key fingerprints that travel with a chat's link: added when the link is shown,
// taken when a link opens a chat this device did not have. Older pages read past them.
import { use } from '../relay/room-deps.js';
import { anchorsPart, expectedPrint, parseAnchors } from './authority.js';
import { myEk } from './keys.js';
import { heldMeta } from './meta-rules.js';
import { pinnedKey } from './people.js';
import { keyPrint } from './sign-crypto.js';

/** The "&a=" part of a chat's link: each admin whose key this device knows. */
export function linkPrints(room) {
  const chat = room && room.chat;
  const meta = chat && heldMeta(chat);
  if (!meta) return '';
  const me = room.env.me();
  const pairs = meta.admins.map((id) => [id, me && id === me.id ? keyPrint(myEk()) : expectedPrint(chat, id) || keyPrint(pinnedKey(chat, id))]);
  return anchorsPart(pairs.filter(([, fp]) => fp));
}

/** A chat just opened from a link: the fingerprints it carries guard the keys pinned from now on. */
export function takePrints(room, text) {
  const chat = room && room.chat;
  if (!chat || chat.meta || chat.anchors) return;
  const prints = parseAnchors(text);
  if (!prints) return;
  chat.anchors = prints;
  use('saveChats');
}

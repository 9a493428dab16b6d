// Being removed from a chat: it stays readable, stops for good and never watches old secrets.
import { active } from '../core/state.js';
import { use } from '../relay/room-deps.js';
import { tell } from '../relay/ui-callbacks.js';
import { stopLegacyOf } from './legacy.js';
import { chatChanged } from './events.js';
import { say } from './notice.js';

export function removedFromChat(room, by) {
  const chat = room.chat;
  if (chat.removedMe || chat.legacyOf) return;
  chat.removedMe = { by: typeof by === 'string' ? by.slice(0, 40) : '', t: room.env.now() };
  use('saveChats');
  room.saveNow();
  room.stop();
  // nobody is seen here any more
  for (const m of room.members.values()) m.online = false;
  room.typing.clear();
  room.setStatus('removed');
  stopLegacyOf(chat);
  say('You were removed from “' + chat.name + '”');
  tell('renderList');
  if (active === room) tell('renderHeader');
  chatChanged(room);
}

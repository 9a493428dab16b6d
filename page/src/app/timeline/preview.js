// A short stand-in for a message without text (pinned bar, reply quotes): the attachment's
// label or the call's title. Names are looked up among the chat's members.
import { callTitle } from '../chats/previews.js';

const ATT_LABEL = { img: 'Photo', voice: 'Voice message', video: 'Video' };

/** The message's text, else what stands for it. */
export function bodyText(m) {
  if (!m) return '';
  if (m.text) return m.text;
  if (m.att) return ATT_LABEL[m.att.kind] || 'File';
  if (m.card && m.card.type === 'call') return '📞 ' + callTitle(m.card);
  return '';
}

/** A member's name: from the member list, else from their newest message here, else "Guest". */
export function memberName(room, id) {
  const mem = room && room.members && room.members.get(id);
  if (mem && mem.name) return mem.name;
  const msgs = (room && room.msgs) || [];
  for (let i = msgs.length - 1; i >= 0; i--) if (msgs[i].from === id && msgs[i].name) return msgs[i].name;
  return 'Guest';
}

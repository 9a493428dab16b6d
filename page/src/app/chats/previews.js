// The one-line texts of the chat list: message previews, call titles and a chat's status.
// Pure (records in, text out), so `node --test` imports it.

const ATT_LABEL = { img: 'Photo', voice: 'Voice message', video: 'Video' };
const PREVIEW_MAX = 80;
/** How long a typing signal shows. */
export const TYPING_MS = 4500;

/** "Missed video call", "Declined voice call", "Video call", … */
export function callTitle(card) {
  const kind = card && card.video ? 'video call' : 'voice call';
  if (card && card.missed) return 'Missed ' + kind;
  if (card && card.declined) return 'Declined ' + kind;
  return kind[0].toUpperCase() + kind.slice(1);
}

/** A message in one line: "You: " for own messages, then the call, attachment or text. */
export function previewOf(m) {
  if (!m) return '';
  let body;
  if (m.card && m.card.type === 'call') body = '📞 ' + callTitle(m.card);
  else if (m.att) body = ATT_LABEL[m.att.kind] || 'File';
  else body = String(m.text == null ? '' : m.text).replace(/\s+/g, ' ').slice(0, PREVIEW_MAX);
  return (m.mine ? 'You: ' : '') + body;
}

/** The list line: others' messages that carry a name get "Name: " in front. */
export function listPreview(m) {
  if (!m) return '';
  const p = previewOf(m);
  return !m.mine && m.name ? m.name + ': ' + p : p;
}

// An error that only says the connection failed repeats "No connection": it is left out.
const SAYS_NOTHING_MORE = /^(mqtt: )?connection (error|closed|lost)$/i;

/** The last error as worth showing after "No connection", or ''. */
export function errorNote(err) {
  const e = String(err || '').trim();
  return SAYS_NOTHING_MORE.test(e) ? '' : e;
}

/** What the list and the header say about a chat when there is nothing else to show. */
export function statusText(room) {
  if (room.status === 'removed' || (room.chat && room.chat.removedMe)) return 'You were removed from this chat';
  if (room.status === 'insecure') return 'Needs https (secure page)';
  if (room.status === 'offline') {
    const why = errorNote(room.lastError);
    return 'No connection' + (why ? ' (' + why + ')' : '') + ', retrying…';
  }
  if (room.status === 'connecting') return 'Connecting…';
  const online = [...room.members.values()].filter((m) => m.online);
  if (!online.length) return 'Waiting for someone to open the link';
  if (online.length === 1) return online[0].name + ' is online';
  return online.length + ' people online';
}

/** The header's typing line from signals younger than 4.5 s; "" when nobody types. */
export function typingText(room, now = Date.now()) {
  const names = [];
  for (const t of room.typing.values()) if (now - t.ts < TYPING_MS) names.push(t.name || 'Guest');
  if (!names.length) return '';
  return names.length === 1 ? names[0] + ' is typing…' : 'Several people are typing…';
}

/** The window title: "(n) Velquin" while n messages are unread, else "Velquin". */
export function titleFor(unread) {
  return unread > 0 ? '(' + unread + ') Velquin' : 'Velquin';
}

/** Chats by their newest message, or by when they were added when they have none; newest first. */
export function byNewest(a, b) {
  const ta = a.lastTs || a.chat.created || 0;
  const tb = b.lastTs || b.chat.created || 0;
  return tb - ta;
}

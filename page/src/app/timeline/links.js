// Finding web links in message text. Pure: the timeline turns the parts into text nodes and
// link elements, so a received text is never parsed as markup.

// A link runs from "http://" or "https://" up to white space, angle brackets or quotes.
const LINK_RE = /https?:\/\/[^\s<>"']+/gi;
// Sentence punctuation right after a link belongs to the sentence, not to the address.
const TRAILING_RE = /[.,;:!?)]+$/;
const BARE_RE = /^https?:\/\/$/i;

/**
 * Splits a text into parts: { text } for plain runs and { url } for links, in order.
 * Adjacent plain runs are merged, so a text without links gives one part (or none when empty).
 */
export function linkParts(text) {
  const s = text === null || text === undefined ? '' : String(text);
  const parts = [];
  const plain = (t) => {
    if (!t) return;
    const last = parts[parts.length - 1];
    if (last && 'text' in last) last.text += t;
    else parts.push({ text: t });
  };
  let at = 0;
  for (const match of s.matchAll(LINK_RE)) {
    const url = match[0].replace(TRAILING_RE, '');
    plain(s.slice(at, match.index));
    if (BARE_RE.test(url)) plain(match[0]);
    else {
      parts.push({ url });
      plain(match[0].slice(url.length));
    }
    at = match.index + match[0].length;
  }
  plain(s.slice(at));
  return parts;
}

// What the timeline reads out of a message text: its web links, and whether the text is
// nothing but a few emoji. Pure: the timeline turns the parts into text nodes and link
// elements, so a received text is never parsed as markup.

// A link runs from "http://", "https://" or "www." up to white space, angle brackets or quotes.
const LINK_RE = /https?:\/\/[^\s<>"']+|www\.[^\s<>"']+/gi;
// Sentence punctuation right after a link belongs to the sentence, not to the address.
const TRAILING_RE = /[.,;:!?)]+$/;
const BARE_RE = /^https?:\/\/$/i;
// A typed "www." address needs a name and a top-level part: "www.example.org", not "www.x".
const WWW_RE = /^www\.[\p{L}\p{N}-]+(\.[\p{L}\p{N}-]+)*\.[\p{L}\p{N}]{2,}(?=$|[/?#:])/iu;
// "www." only starts a link at the start of a word: not in "awww.com", "x.www.y", "@www." or "/www."
const WORD_BEFORE_RE = /[\p{L}\p{N}\p{M}_.@/\\-]/u;

/**
 * Splits a text into parts: { text } for plain runs and { url } for links, in order. A link
 * typed as "www.…" also has `label`, the address as typed, while `url` opens it over https.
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
    const raw = match[0];
    const typed = raw.replace(TRAILING_RE, '');
    plain(s.slice(at, match.index));
    at = match.index + raw.length;
    const www = !/^http/i.test(raw);
    if (www ? !WWW_RE.test(typed) || WORD_BEFORE_RE.test(s[match.index - 1] || '') : BARE_RE.test(typed)) {
      plain(raw);
      continue;
    }
    parts.push(www ? { url: 'https://' + typed, label: typed } : { url: typed });
    plain(raw.slice(typed.length));
  }
  plain(s.slice(at));
  return parts;
}

// ---------------------------------------------------------------- emoji-only messages

/** Texts longer than this are never "only a few emoji", whatever they hold. */
const EMOJI_TEXT_MAX = 64;
export const EMOJI_ONLY_MAX = 3;

// One emoji as people see it: a keycap, a flag (two regional letters), or a pictograph with
// its presentation selector or skin tone, subdivision tags, and further pictographs joined by
// zero-width joiners (families, professions).
const PICT = '(?:\\p{Extended_Pictographic}|\\p{Emoji_Presentation})(?:\\uFE0F|\\p{Emoji_Modifier})?';
const CLUSTER_RE = new RegExp(
  '[#*0-9]\\uFE0F?\\u20E3' +
    '|\\p{Regional_Indicator}{2}' +
    '|' + PICT + '[\\u{E0020}-\\u{E007E}]*\\u{E007F}?(?:\\u200D' + PICT + ')*',
  'uy',
);
const SPACE_RE = /\s+/y;
const REGIONAL_RE = /^\p{Regional_Indicator}$/u;
const SHOWN_AS_EMOJI_RE = /^\p{Emoji_Presentation}$/u;

// Pictographs such as ©, ®, ™ or ‼ are letters of the text unless asked to show as emoji;
// the symbols and dingbats block (☕, ❤, ✌) is mostly typed without asking and shown as emoji.
function looksLikeEmoji(cluster) {
  const first = String.fromCodePoint(cluster.codePointAt(0));
  if (REGIONAL_RE.test(first)) return cluster.length > first.length; // a flag, not a lone letter
  if (cluster.length > first.length) return true; // selector, skin tone, tags or a joined sequence
  if (SHOWN_AS_EMOJI_RE.test(first)) return true;
  const cp = first.codePointAt(0);
  return cp >= 0x2600 && cp <= 0x27bf;
}

/**
 * How many emoji the text is made of when it holds nothing else (blanks between them are
 * fine): 1 to 3; 0 for any other text, an empty one, or more than 3 emoji.
 */
export function emojiOnlyCount(text) {
  if (typeof text !== 'string' || !text || text.length > EMOJI_TEXT_MAX) return 0;
  let n = 0;
  let i = 0;
  while (i < text.length) {
    SPACE_RE.lastIndex = i;
    if (SPACE_RE.test(text)) {
      i = SPACE_RE.lastIndex;
      continue;
    }
    CLUSTER_RE.lastIndex = i;
    const m = CLUSTER_RE.exec(text);
    if (!m || !looksLikeEmoji(m[0])) return 0;
    if (++n > EMOJI_ONLY_MAX) return 0;
    i = CLUSTER_RE.lastIndex;
  }
  return n;
}

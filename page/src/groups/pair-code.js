// Pairing codes: 12 symbols a person can read out over the phone. The alphabet leaves out
// I, L, O, 0 and 1, and whatever is typed is folded onto it, so a code survives being
// written in lower case, with blanks or with dashes anywhere. Pure: no DOM, no page state.

export const CODE_ALPHABET = 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';
export const CODE_LEN = 12;
/** A code opens its channel for this long after it was made. */
export const CODE_TTL_MS = 10 * 60 * 1000;
/** The code field's length: 12 symbols and two dashes, with room for a stray blank. */
export const CODE_FIELD_MAX = 16;
export const CODE_PLACEHOLDER = 'XXXX-XXXX-XXXX';
/** What the channel's topic and key derive from, in front of the code. */
export const CHANNEL_PREFIX = 'vq-pair:';

// Bytes at or above this would make the first symbols likelier than the rest.
const FAIR_LIMIT = 256 - (256 % CODE_ALPHABET.length);

/**
 * A new code of 12 symbols, each the random byte modulo 31. `randomBytes(n)` gives n random
 * bytes; bytes of 248 and above are drawn again, so every symbol is equally likely.
 */
export function makeCode(randomBytes) {
  let code = '';
  while (code.length < CODE_LEN) {
    for (const b of randomBytes(CODE_LEN)) {
      if (b >= FAIR_LIMIT) continue;
      code += CODE_ALPHABET[b % CODE_ALPHABET.length];
      if (code.length === CODE_LEN) break;
    }
  }
  return code;
}

/** Symbols in groups of four joined by "-": "ABCD-EFGH-JKMN". */
export function formatCode(code) {
  const s = String(code === null || code === undefined ? '' : code);
  const groups = [];
  for (let i = 0; i < s.length; i += 4) groups.push(s.slice(i, i + 4));
  return groups.join('-');
}

/** Typed text folded onto the code's symbols: upper case, I and L → 1, O → 0, nothing else but A-Z and 0-9. */
export function normaliseCode(text) {
  return String(text === null || text === undefined ? '' : text)
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, '')
    .replace(/[IL]/g, '1')
    .replace(/O/g, '0');
}

/** What the code field shows while typing: the first 12 normalised symbols in groups of four. */
export const fieldText = (text) => formatCode(normaliseCode(text).slice(0, CODE_LEN));

/** The 12 symbols of a typed code, or null when it does not have exactly 12. */
export function typedCode(text) {
  const n = normaliseCode(text);
  return n.length === CODE_LEN ? n : null;
}

/** Whether a text is a code as made here (12 symbols of the alphabet). */
export const isCode = (code) => typeof code === 'string' && code.length === CODE_LEN && [...code].every((c) => CODE_ALPHABET.includes(c));

/** The text the code channel's topic and key derive from, as if it were a chat secret. */
export const channelText = (code) => CHANNEL_PREFIX + code;

/** "m:ss" of the time left, rounded up to whole seconds; never below 0:00. */
export function clockText(msLeft) {
  const s = Math.max(0, Math.ceil((Number(msLeft) || 0) / 1000));
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

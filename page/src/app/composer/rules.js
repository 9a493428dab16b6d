// The rules of the composer's text, apart from the page: how long a message may be and what
// the counter near that limit says. Lengths are UTF-16 code units, as the text field counts
// them. Pure, so each rule is checked on its own.

/** The longest message text; the field holds no more. */
export const TEXT_MAX = 4000;
/** From this length on the counter shows. */
export const COUNT_FROM = 3800;

/** The counter for a text of `len` units: "3850 / 4000" near the limit, "" below it. */
export const countText = (len) => (len >= COUNT_FROM ? len + ' / ' + TEXT_MAX : '');

/** Whether the field is full (the counter warns). */
export const isFull = (len) => len >= TEXT_MAX;

/**
 * Whether putting `added` units in place of `removed` selected ones keeps a text of `len`
 * units within `max` (no limit when max is not positive, as a field without maxlength says).
 */
export const fitsIn = (len, removed, added, max = TEXT_MAX) => !(max > 0) || len - removed + added <= max;

/** The text cut to `max` units, never between the two halves of a surrogate pair. */
export function cutText(text, max = TEXT_MAX) {
  const s = String(text ?? '');
  if (s.length <= max) return s;
  const high = s.charCodeAt(max - 1);
  return s.slice(0, high >= 0xd800 && high <= 0xdbff ? max - 1 : max);
}

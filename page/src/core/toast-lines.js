// The toast's lines as plain rules. The newest line is the toast's text for 3.2 s; a line it
// replaces while that one's own time still runs stays above it until then, so lines that
// follow each other (an SOS and why it has no position, two place alerts at once) can each be
// read, and a new line still shows at once. Pure: `node --test` imports it.

export const TOAST_MS = 3200;
export const TOAST_EARLIER_MAX = 2;

/**
 * The lines after a new one at `now`: { earlier, current }, each line { text, end }. The new
 * line is current until now + 3.2 s; the one it replaces joins the earlier lines while its
 * time runs; lines whose time is over go, a repeated text only starts its time anew (it never
 * shows twice), and at most two earlier lines stay (the oldest goes first).
 */
export function toastNext({ earlier = [], current = null } = {}, text, now, max = TOAST_EARLIER_MAX) {
  const keep = (l) => !!l && l.end > now && l.text !== text;
  const kept = earlier.filter(keep);
  if (keep(current)) kept.push(current);
  return { earlier: kept.slice(-max), current: { text, end: now + TOAST_MS } };
}

/** The earlier lines still within their time at `now`. */
export const toastEarlier = (earlier, now) => earlier.filter((l) => l.end > now);

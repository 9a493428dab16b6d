// The view's own back and forward list. Entry 0 is the home page (null); each address opened
// from the bar, a favourite or the history goes after the current entry and cuts off whatever
// was ahead of it, as in any browser tab. Plain values: every step gives a new stack.

export const STACK_MAX = 100;

export const newStack = () => ({ entries: [null], at: 0 });

export const current = (s) => s.entries[s.at];
export const canBack = (s) => s.at > 0;
export const canForward = (s) => s.at < s.entries.length - 1;

/** The stack after opening the address; opening the current one again changes nothing. */
export function push(s, url) {
  if (current(s) === url) return s;
  let entries = [...s.entries.slice(0, s.at + 1), url];
  // The oldest pages go first; the home page stays at the bottom.
  if (entries.length > STACK_MAX) entries = [null, ...entries.slice(entries.length - STACK_MAX + 1)];
  return { entries, at: entries.length - 1 };
}

export const back = (s) => (canBack(s) ? { entries: s.entries, at: s.at - 1 } : s);
export const forward = (s) => (canForward(s) ? { entries: s.entries, at: s.at + 1 } : s);
/** The stack showing the home page as a new step (the pages before it stay reachable by back). */
export const home = (s) => (current(s) === null ? s : push(s, null));

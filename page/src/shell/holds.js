// Nested users of one switch (keeping the screen awake): each holds it under its own name,
// and the switch changes only when the first one takes hold and when the last one lets go.
// A name held twice or let go twice counts once, so one user cannot cancel another. Pure.

/** send(on) is called with true on the first hold and false when the last one is let go. */
export function makeHolds(send) {
  const held = new Set();
  return {
    /** Takes (on) or lets go (off) the hold of this name. */
    set(name, on) {
      const was = held.size > 0;
      if (on) held.add(String(name));
      else held.delete(String(name));
      const now = held.size > 0;
      if (now !== was) send(now);
    },
    has: (name) => held.has(String(name)),
    get count() {
      return held.size;
    },
  };
}

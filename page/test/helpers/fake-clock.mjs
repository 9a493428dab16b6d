// A clock that only moves when a test moves it. Timers fire in time order; after each one
// the event loop gets a turn, so promise chains and socket events it started can run.

const turn = () => new Promise((resolve) => setImmediate(resolve));

export function fakeClock(start = 1_700_000_000_000) {
  let now = start;
  let seq = 0;
  const timers = new Map();
  const add = (fn, ms, every) => {
    const id = ++seq;
    timers.set(id, { at: now + Math.max(0, Number(ms) || 0), fn, every });
    return id;
  };
  const nextDue = (end) => {
    let best = null;
    for (const [id, t] of timers) if (t.at <= end && (!best || t.at < best[1].at)) best = [id, t];
    return best;
  };
  return {
    now: () => now,
    setTimeout: (fn, ms) => add(fn, ms, 0),
    clearTimeout: (id) => timers.delete(id),
    setInterval: (fn, ms) => add(fn, ms, Math.max(1, Number(ms) || 0)),
    clearInterval: (id) => timers.delete(id),
    /** Moves the clock forward, firing every timer that falls due on the way. */
    async advance(ms) {
      const end = now + ms;
      for (let next = nextDue(end); next; next = nextDue(end)) {
        const [id, t] = next;
        now = t.at;
        if (t.every) t.at += t.every;
        else timers.delete(id);
        t.fn();
        await turn();
      }
      now = end;
      await turn();
    },
  };
}

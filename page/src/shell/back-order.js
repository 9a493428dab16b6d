// The Back button's rule: of the things that can be closed, the one on top (highest z) goes
// first; with nothing open the shell may leave the app. Pure: the steps are given.

/**
 * steps: { z, open() → bool, back() → "0" | "1" | undefined }, z a number or, for a layer
 * whose height varies, a function asked only while it is open. Runs the back() of the open
 * step with the highest z (a later step wins a tie) and gives "1" when it handled the press,
 * "0" when nothing is open, the step says "0", or anything fails (leaving is always possible).
 */
export function runBack(steps) {
  let top = null;
  let topZ = -Infinity;
  for (const s of steps) {
    try {
      if (!s || !s.open()) continue;
      const z = Number(typeof s.z === 'function' ? s.z() : s.z) || 0;
      if (!top || z >= topZ) [top, topZ] = [s, z];
    } catch {
      // a step that cannot tell is not open
    }
  }
  if (!top) return '0';
  try {
    return top.back() === '0' ? '0' : '1';
  } catch {
    return '0';
  }
}

// Leaving the page ends every transfer: while one is sending, or a receiving one already has
// bytes, the browser asks first.
import { xfers } from './state.js';

export function sending() {
  for (const x of xfers.values()) if (x.dir === 'out' ? !!x.m : x.got > 0) return true;
  return false;
}

export function guardLeaving() {
  window.addEventListener('beforeunload', (e) => {
    if (!sending()) return;
    e.preventDefault();
    e.returnValue = '';
  });
}

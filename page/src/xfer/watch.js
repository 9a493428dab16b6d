// The stall watch: a transfer with no sign of life for STALL_MS fails.
import { STALL_MS, TEXT, TX, WATCH_EVERY_MS } from './limits.js';
import { fxFail } from './end.js';
import { isLive } from './state.js';

function stallReason(x) {
  if (x.dir === 'out') return TX.stopped;
  return x.got > 0 ? TEXT.stalled : TEXT.noAnswer;
}

export function startWatch(x) {
  x.last = Date.now();
  x.watch = setInterval(() => {
    if (!isLive(x)) {
      clearInterval(x.watch);
      return;
    }
    if (Date.now() - x.last > STALL_MS) fxFail(x, stallReason(x));
  }, WATCH_EVERY_MS);
}

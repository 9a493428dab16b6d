// The sender's stream: the size record, the file in channel messages, then "end". It reads
// one block at a time and waits while the channel holds more than HIGH_WATER, so memory stays
// at one block plus the channel's buffer whatever the file's size.
import { DRAIN_WAIT_MS, HIGH_WATER, TX } from './limits.js';
import { blocks, slices } from './chunk-plan.js';
import { fxFail } from './end.js';
import { setTx } from './paint.js';
import { sendingText } from './progress-text.js';
import { isLive, life } from './state.js';

// The channel drained to its low-water mark, closed, or a second passed.
function drained(dc) {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(t);
      dc.removeEventListener('bufferedamountlow', done);
      dc.removeEventListener('close', done);
      resolve();
    };
    const t = setTimeout(done, DRAIN_WAIT_MS);
    dc.addEventListener('bufferedamountlow', done);
    dc.addEventListener('close', done);
  });
}

const open = (x) => isLive(x) && x.dc.readyState === 'open';

export async function fxPump(x) {
  const dc = x.dc;
  try {
    dc.send(JSON.stringify({ size: x.size }));
    for (const [from, to] of blocks(x.size)) {
      const block = await x.blob.slice(from, to).arrayBuffer();
      if (!open(x)) return;
      for (const [a, b] of slices(block.byteLength)) {
        while (dc.bufferedAmount > HIGH_WATER) {
          const before = dc.bufferedAmount;
          await drained(dc);
          if (!open(x)) return;
          // the receiver is taking bytes: alive, however slow
          if (dc.bufferedAmount < before) life(x);
        }
        dc.send(new Uint8Array(block, a, b - a));
        x.sent += b - a;
        life(x);
      }
      setTx(x, sendingText(x.sent, x.size));
    }
    dc.send('end');
    setTx(x, TX.finishing, true);
  } catch {
    // the file could not be read (moved, changed) or the channel broke
    if (isLive(x)) fxFail(x, TX.stopped);
  }
}

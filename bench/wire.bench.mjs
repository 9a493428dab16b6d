// Page relay path: sealing into frames and taking them back in, as three brokers deliver them.
//   node bench/wire.bench.mjs
import { derive } from '../page/src/relay/wire.js';
import { frames, frameState, onFrame } from '../page/src/relay/frames.js';

const { key } = await derive('Qm9uam91ciBsZXMgYW1pcw');

async function bench(name, size, rounds) {
  const bytes = size ? new Uint8Array(size).fill(7) : null;
  const room = { key, ...frameState(), handle: () => room.got++, got: 0 };
  const t0 = performance.now();
  for (let i = 0; i < rounds; i++) {
    const out = await frames(room, { t: 'msg', text: 'hello', mid: 'x' + i }, bytes);
    for (let copy = 0; copy < 3; copy++) for (const f of out.frames) await onFrame(room, f);
  }
  const ms = (performance.now() - t0) / rounds;
  if (room.got !== rounds) throw new Error(`${name}: delivered ${room.got} of ${rounds}`);
  const mbs = size ? `, ${((size / 1e6) / (ms / 1000)).toFixed(1)} MB/s` : '';
  console.log(`${name}: ${ms.toFixed(3)} ms per object (seal + 3 copies in${mbs})`);
}

await bench('text message', 0, 2000);
await bench('100 KB inline file', 100 * 1024, 200);
await bench('900 KB inline file', 900 * 1024, 40);

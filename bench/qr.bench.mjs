// Benchmark of the page's QR generator: encoding a typical chat link
// at level M and a full version-40 symbol, with all eight masks tried.
// Run: node bench/qr.bench.mjs [--quick]

import { QRCode, encodeSymbol } from '../page/src/core/qr.js';

const quick = process.argv.includes('--quick');

function bench(name, fn, minMs = quick ? 200 : 1500) {
  for (let i = 0; i < 3; i++) fn(); // warm up
  let ops = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  while (elapsed < minMs) {
    fn();
    ops++;
    elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  }
  console.log(`${name.padEnd(48)} ${(elapsed / ops).toFixed(3).padStart(9)} ms/op  (${ops} ops)`);
}

// A chat link: an address ending in "#" and the 22-character secret.
const link = 'https://velquin.example/app/index.html#Zk3xQ_9aT-0pLmN7bVc2Rw';
const linkSym = encodeSymbol(link, QRCode.CorrectLevel.M);
bench(`chat link, ${link.length} chars, M (version ${linkSym.version})`, () => QRCode.encode(link, QRCode.CorrectLevel.M));

const big = 'x'.repeat(2331);
const bigSym = encodeSymbol(big, QRCode.CorrectLevel.M);
bench(`2331 bytes, M (version ${bigSym.version})`, () => QRCode.encode(big, QRCode.CorrectLevel.M));

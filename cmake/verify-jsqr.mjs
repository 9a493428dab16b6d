// Build step: copies jsQR out of node_modules only when its bytes match the integrity digest
// the page loads it with (JSQR_SRI in the page's loader), so the host can never embed and serve
// a copy the page would refuse.
// Usage: node verify-jsqr.mjs <jsQR.js from node_modules> <loader holding JSQR_SRI> <output>
import { createHash } from 'node:crypto';
import { readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';

const [source, loader, out] = process.argv.slice(2);
if (!source || !loader || !out) {
  console.error('usage: node verify-jsqr.mjs <jsQR.js> <jsqr-load.js> <output>');
  process.exit(2);
}

const fail = (why) => {
  rmSync(out, { force: true });
  console.error('jsQR: ' + why);
  process.exit(1);
};

const match = /\bJSQR_SRI\s*=\s*'(sha384-[A-Za-z0-9+/]+={0,2})'/.exec(readFileSync(loader, 'utf8'));
if (!match) fail(`no sha384 JSQR_SRI found in ${loader}`);

let bytes;
try {
  bytes = readFileSync(source);
} catch (e) {
  fail(`cannot read ${source}: ${e.message}`);
}
const actual = 'sha384-' + createHash('sha384').update(bytes).digest('base64');
if (actual !== match[1]) fail(`${source} is ${actual}, but the page expects ${match[1]}`);

writeFileSync(out + '.tmp', bytes);
renameSync(out + '.tmp', out);

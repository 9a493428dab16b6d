// Bundles page/src into one HTML document: the script and the style sheet inlined.
//   node page/build.mjs [--out build/page.html]
import { build, transform } from 'esbuild';
import { readFileSync, writeFileSync, mkdirSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { deflateRawSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const outAt = args.indexOf('--out');
const out = resolve(outAt >= 0 ? args[outAt + 1] : resolve(here, '../build/page.html'));

const result = await build({
  entryPoints: [resolve(here, 'src/main.js')],
  bundle: true,
  format: 'iife',
  target: ['chrome100', 'safari15', 'firefox100'],
  minify: !process.env.VQ_PLAIN, // VQ_PLAIN=1 keeps names readable for profiling
  legalComments: 'none',
  write: false,
  charset: 'utf8',
});
// "</script" inside the script would end the element early.
const script = result.outputFiles[0].text.replace(/<\/script/gi, '<\\/script');
// The main sheet first, then each feature's own sheet under src/, in path order.
const sheets = (dir) =>
  readdirSync(dir, { withFileTypes: true })
    .flatMap((e) => (e.isDirectory() ? sheets(join(dir, e.name)) : e.name.endsWith('.css') ? [join(dir, e.name)] : []))
    .sort();
const sheetText = [resolve(here, 'style.css'), ...sheets(resolve(here, 'src'))].map((f) => readFileSync(f, 'utf8')).join('\n');
const style = (await transform(sheetText, { loader: 'css', minify: true, target: ['chrome100', 'safari15', 'firefox100'] })).code;
const shell = readFileSync(resolve(here, 'index.html'), 'utf8');

// The sheet and the script travel deflated in base64; a small unpacker in the head puts the
// sheet in place and runs the script where the body ends (see src/unpack.js).
const payload = `${style.length}\n${style}${script}`;
const packed = deflateRawSync(Buffer.from(payload, 'utf8'), { level: 9 }).toString('base64');
const unpacker = (
  await build({
    entryPoints: [resolve(here, 'src/unpack.js')],
    bundle: true,
    format: 'iife',
    target: ['chrome100', 'safari15', 'firefox100'],
    minify: true,
    legalComments: 'none',
    write: false,
    charset: 'utf8',
  })
).outputFiles[0].text.replace(/<\/script/gi, '<\\/script');

const doc = shell
  .replace('<!--STYLE-->', () => `<script id="vqz" type="application/octet-stream">${packed}</script>\n<script>${unpacker}</script>`)
  .replace('<!--SCRIPT-->', () => '<script>vqRun()</script>');
if (doc === shell) throw new Error('index.html lacks the STYLE and SCRIPT markers');
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, doc);
console.log(`page: ${out} (${doc.length} bytes)`);

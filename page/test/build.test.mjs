// The built document: within its size budget, and its packed part unpacks to the style sheet
// and the script that the unpacker expects.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateRawSync } from 'node:zlib';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const BUDGET = 400 * 1024;

test('the document stays within its budget and unpacks to a style sheet and the script', () => {
  const dir = mkdtempSync(join(tmpdir(), 'vq-build-'));
  try {
    execFileSync(process.execPath, [join(root, 'page/build.mjs'), '--out', join(dir, 'page.html')], { stdio: 'pipe' });
    const doc = readFileSync(join(dir, 'page.html'), 'utf8');
    assert.ok(doc.length <= BUDGET, `the document is ${doc.length} bytes, over ${BUDGET}`);
    const m = /<script id="vqz" type="application\/octet-stream">([A-Za-z0-9+/=]+)<\/script>/.exec(doc);
    assert.ok(m, 'the packed part is there, in plain base64');
    assert.ok(doc.indexOf(m[0]) < doc.indexOf('</head>'), 'it is unpacked in the head, before the body is drawn');
    assert.ok(doc.trimEnd().endsWith('<script>vqRun()</script>\n</body>\n</html>'), 'the script runs where the body ends');
    const text = inflateRawSync(Buffer.from(m[1], 'base64')).toString('utf8');
    const cut = text.indexOf('\n');
    const cssLen = Number(text.slice(0, cut));
    const css = text.slice(cut + 1, cut + 1 + cssLen);
    const js = text.slice(cut + 1 + cssLen);
    assert.match(css, /^[^<]*\}\s*$/, 'the sheet is whole and holds no markup');
    assert.match(js, /vqHooks/);
    assert.doesNotThrow(() => new Function(js), 'the script parses');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

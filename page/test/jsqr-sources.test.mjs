// Where the page loads the QR decoding library from, and the build step that lets the desktop
// host embed only the copy the page would accept.
import './helpers/page-in-node.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSQR_HOST_PATH, JSQR_SRI, JSQR_URLS, jsqrSources, jsqrUrls } from '../src/app/dialogs/jsqr-load.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

const DESK = { token: 't'.repeat(48), version: 'v1' };
const MIRROR = 'https://mirror.example/jsqr.js';
const MIRROR2 = 'http://10.0.0.5/lib/jsQR.js';

test('the sources in order: the desktop host first, then the network; an override replaces only the network', () => {
  const cases = [
    // [what, desk, override, expected]
    ['browser', null, undefined, [...JSQR_URLS]],
    ['desktop host', DESK, undefined, [JSQR_HOST_PATH, ...JSQR_URLS]],
    ['browser with an override', null, [MIRROR, MIRROR2], [MIRROR, MIRROR2]],
    ['desktop host with an override', DESK, [MIRROR], [JSQR_HOST_PATH, MIRROR]],
    ['an override of four keeps three', null, [MIRROR, MIRROR2, MIRROR, MIRROR2], [MIRROR, MIRROR2, MIRROR]],
    ['unusable entries are skipped', DESK, ['javascript:alert(1)', 'data:text/javascript,1', '/local.js', 7, null, MIRROR],
      [JSQR_HOST_PATH, MIRROR]],
    ['an override with nothing usable falls back to the defaults', null, ['ftp://x/jsqr.js', 'https://has space/x.js'],
      [...JSQR_URLS]],
    ['an empty override falls back to the defaults', DESK, [], [JSQR_HOST_PATH, ...JSQR_URLS]],
    ['a text is no list', null, MIRROR, [...JSQR_URLS]],
  ];
  for (const [what, desk, over, expected] of cases) assert.deepEqual(jsqrSources(desk, over), expected, what);
});

test('the host copy is asked for on the page’s own origin, under the version the digest belongs to', () => {
  assert.match(JSQR_HOST_PATH, /^\/jsqr\.js\?v=1\.4\.0$/);
  for (const url of JSQR_URLS) assert.match(url, /^https:\/\/[^/]+\/npm\/jsqr@1\.4\.0\/dist\/jsQR\.js$|^https:\/\/unpkg\.com\/jsqr@1\.4\.0\/dist\/jsQR\.js$/);
  assert.equal(JSQR_URLS.length, 3);
  assert.throws(() => JSQR_URLS.push('x'), 'the defaults cannot be changed at run time');
});

test('the digest is that of the jsQR file the build takes from node_modules', () => {
  const bytes = readFileSync(join(root, 'node_modules/jsqr/dist/jsQR.js'));
  assert.equal('sha384-' + createHash('sha384').update(bytes).digest('base64'), JSQR_SRI);
});

test('fuzz: any override gives at most four sources, the host copy first only on the desktop, never throwing', () => {
  let seed = 7;
  const rand = (n) => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return seed % n;
  };
  const pieces = ['https://', 'http://', 'HTTPS://', 'a', '/', ' ', '\n', '#', '?', 'é', 'javascript:', '..', ''];
  const anyValue = () => {
    switch (rand(6)) {
      case 0: return undefined;
      case 1: return null;
      case 2: return rand(100);
      case 3: return { length: 2, 0: MIRROR };
      case 4: return Array.from({ length: rand(4) }, () => pieces[rand(pieces.length)]).join('');
      default: return Array.from({ length: rand(8) }, () => (rand(3) ? Array.from({ length: rand(5) }, () => pieces[rand(pieces.length)]).join('') : rand(9)));
    }
  };
  for (let i = 0; i < 5000; i++) {
    const over = anyValue();
    const desk = rand(2) ? DESK : null;
    const got = jsqrSources(desk, over);
    assert.ok(got.length >= 1 && got.length <= (desk ? 4 : 3), JSON.stringify(over));
    assert.equal(got[0] === JSQR_HOST_PATH, !!desk);
    for (const url of desk ? got.slice(1) : got) assert.match(url, /^https?:\/\/\S+$/i);
    assert.deepEqual(jsqrUrls(over), desk ? got.slice(1) : got);
  }
});

// ---------------------------------------------------------------- the build's check

const verify = (args) => spawnSync(process.execPath, [join(root, 'cmake/verify-jsqr.mjs'), ...args], { encoding: 'utf8' });

test('the build copies jsQR only when it matches the page’s digest', () => {
  const dir = mkdtempSync(join(tmpdir(), 'vq-jsqr-'));
  try {
    const source = join(root, 'node_modules/jsqr/dist/jsQR.js');
    const loader = join(root, 'page/src/app/dialogs/jsqr-load.js');
    const out = join(dir, 'jsQR.js');

    const good = verify([source, loader, out]);
    assert.equal(good.status, 0, good.stderr);
    assert.ok(readFileSync(out).equals(readFileSync(source)), 'the copy is byte for byte');

    // one changed byte: the build fails and leaves no copy behind, not even the earlier good one
    const tampered = join(dir, 'tampered.js');
    const bytes = readFileSync(source);
    bytes[100] ^= 1;
    writeFileSync(tampered, bytes);
    const bad = verify([tampered, loader, out]);
    assert.equal(bad.status, 1);
    assert.match(bad.stderr, /but the page expects sha384-/);
    assert.equal(existsSync(out), false);

    const noDigest = join(dir, 'loader.js');
    writeFileSync(noDigest, "export const JSQR_SRI = 'sha256-abc';\n");
    const none = verify([source, noDigest, out]);
    assert.equal(none.status, 1);
    assert.match(none.stderr, /no sha384 JSQR_SRI/);

    const missing = verify([join(dir, 'nope.js'), loader, out]);
    assert.equal(missing.status, 1);
    assert.match(missing.stderr, /cannot read/);

    assert.equal(verify([source]).status, 2, 'a wrong call says how to call it');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// The shortcuts that setup writes under wine, read back on the Linux side by an independent
// reader (lnkinfo from liblnk): target, arguments, icon, description and working folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const source = resolve(process.env.VQ_SOURCE_DIR || '.');
const testsExe = resolve(process.env.VQ_WIN_TESTS || 'build-win/velquin_win_tests.exe');

function lnkinfo(file) {
  const r = spawnSync('lnkinfo', [file], { encoding: 'utf8' });
  const fields = {};
  for (const line of r.stdout.split('\n')) {
    const sep = line.indexOf('\t: ');
    if (line[0] !== '\t' || sep < 0) continue;
    fields[line.slice(1, sep).replace(/\t+$/, '')] = line.slice(sep + 3);
  }
  return { code: r.status, out: r.stdout + r.stderr, fields };
}

test('the desktop, Start-menu and startup shortcuts parse and say what setup meant', () => {
  const out = mkdtempSync(join(tmpdir(), 'vq-lnk-'));
  try {
    execFileSync(join(source, 'scripts/wine-run'), [testsExe, '--gtest_filter=WinSetup.AcceptedSetup*'], {
      env: { ...process.env, VQ_LNK_OUT: out },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const [header, ...rows] = readFileSync(join(out, 'shortcuts.tsv'), 'utf8').trim().split('\n');
    assert.equal(header, 'file\ttarget\targuments\ticon\tdescription\tworking folder');
    assert.equal(rows.length, 3);
    for (const row of rows) {
      const [file, target, args, icon, desc, folder] = row.split('\t');
      const info = lnkinfo(join(out, file));
      assert.equal(info.code, 0, info.out);
      assert.equal(info.fields['Local path'], target, file);
      assert.equal(info.fields['Working directory'], folder, file);
      assert.equal(info.fields['Description'], desc, file);
      assert.equal(info.fields['Icon location'], icon, file);
      assert.equal(info.fields['Command line arguments'], args || undefined, file);
    }
    assert.match(rows.find((r) => r.startsWith('startup.lnk')), /\t--background\t/);
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});

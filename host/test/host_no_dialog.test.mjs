// The real host on a desktop without zenity or kdialog, started from no terminal: setup and
// removal cannot ask their questions, so a notification says why instead of taking it as "No".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startMosquitto, startHost, hostBin, stubBin, tempDir, waitFor, freePort } from './harness/host-harness.mjs';

let broker;
before(async () => { broker = await startMosquitto(); });
after(async () => broker?.stop());

const notices = (calls) => calls.filter((c) => c.startsWith('gdbus') && c.includes('Notifications.Notify'));

test('first start: the setup question cannot be asked, a notification says why, and the host runs', async () => {
  const dir = tempDir('vq-nodialog-');
  mkdirSync(join(dir, 'data'), { recursive: true });
  writeFileSync(join(dir, 'data', 'config.json'), JSON.stringify({
    token: 'b'.repeat(48), port: await freePort(), asked: true, setupDone: false, autostart: true, exePath: hostBin }));
  const host = await startHost({ dir, brokers: [broker.urls.ws], without: ['zenity', 'kdialog'] });
  try {
    const shown = await waitFor(() => notices(host.stubs.calls()).at(0), { what: 'the notification' });
    assert.ok(shown.includes('["Velquin is not set up"]'), shown);
    assert.ok(shown.includes('neither zenity nor kdialog is installed'), shown);
    assert.equal((await host.api('poll', {})).status, 200);
    assert.equal(host.config().setupDone, false, 'asked again at the next start');
    assert.ok(!existsSync(join(dir, '.local', 'share', 'applications', 'velquin.desktop')));
    assert.ok(!existsSync(join(dir, 'config', 'autostart', 'velquin.desktop')));
  } finally {
    assert.equal(await host.quit(), 0);
  }
  assert.equal(notices(host.stubs.calls()).length, 1);
});

test('removal: the question cannot be asked, a notification says so and how, and nothing goes', () => {
  const dir = tempDir('vq-nodialog-');
  const data = join(dir, 'data');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'config.json'), JSON.stringify({ token: 'c'.repeat(48), setupDone: true, exePath: hostBin }));
  const entries = [join(dir, '.local', 'share', 'applications', 'velquin.desktop'), join(dir, 'config', 'autostart', 'velquin.desktop')];
  for (const e of entries) {
    mkdirSync(join(e, '..'), { recursive: true });
    writeFileSync(e, '[Desktop Entry]\n');
  }
  const stubs = stubBin(dir, { without: ['zenity', 'kdialog'] });
  const r = spawnSync(hostBin, ['--uninstall'], {
    env: { ...process.env, PATH: `${stubs.bin}:/usr/bin:/bin`, HOME: dir, XDG_CONFIG_HOME: join(dir, 'config'), VQ_DATA_DIR: data },
    stdio: ['ignore', 'pipe', 'pipe'], timeout: 20000,
  });
  assert.equal(r.status, 0, r.stderr.toString());
  const shown = notices(stubs.calls());
  assert.equal(shown.length, 1, stubs.calls().join('\n'));
  assert.ok(shown[0].includes('["Velquin was not removed"]'), shown[0]);
  // How to remove it anyway: the command, with this program's own path.
  assert.ok(shown[0].includes(`'${realpathSync(hostBin)}' --uninstall`), shown[0]);
  for (const e of entries) assert.ok(existsSync(e), `${e} stays`);
  assert.equal(JSON.parse(readFileSync(join(data, 'config.json'), 'utf8')).setupDone, true);
  assert.ok(!stubs.calls().some((c) => c.startsWith('zenity') || c.startsWith('kdialog')));
});

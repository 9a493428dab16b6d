// The real host's entry: one copy per user, asking the running copy to show itself, the
// archive check, binding the port, and stopping in order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { startMosquitto, startHost, hostBin, tempDir, waitFor, sleep, stubBin } from './harness/host-harness.mjs';

let broker;
before(async () => { broker = await startMosquitto(); });
after(async () => broker?.stop());

function runSecond(host, args) {
  return spawnSync(hostBin, args, {
    env: { ...process.env, PATH: `${host.stubs.bin}:/usr/bin:/bin`, HOME: host.dir, VQ_DATA_DIR: host.data,
      VQ_BROKERS: broker.urls.ws },
    timeout: 10000,
  });
}

test('a second start shows the running copy; with --background it ends silently', async () => {
  const host = await startHost({ brokers: [broker.urls.ws] });
  try {
    const quiet = runSecond(host, ['--background']);
    assert.equal(quiet.status, 0);
    await sleep(300);
    assert.equal(host.stubs.calls().filter((c) => c.startsWith('chromium')).length, 0);

    const shown = runSecond(host, []);
    assert.equal(shown.status, 0);
    const opened = await waitFor(() => host.stubs.calls().find((c) => c.startsWith('chromium')), { what: 'the app window' });
    assert.ok(opened.includes(`[--app=http://127.0.0.1:${host.config().port}/]`), opened);
    assert.ok(opened.includes(`[--user-data-dir=${join(host.data, 'window')}]`), opened);
    assert.ok(!opened.includes(host.config().token), 'the token never goes on a command line');
    assert.equal(host.proc.exitCode, null, 'the first copy keeps running');
  } finally {
    assert.equal(await host.quit(), 0);
  }
});

// Both connections are open before either request is written, so the second request is
// not still connecting when the first one's stop begins, however busy the machine is.
async function quitOn(sockets, host) {
  const { port, token } = host.config();
  const req = `POST /api/quit HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-VQ-Token: ${token}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`;
  const answers = sockets.map(
    (s) =>
      new Promise((resolve) => {
        let got = '';
        s.on('data', (d) => (got += d));
        s.on('close', () => resolve(got));
        s.on('error', () => resolve(got));
      }),
  );
  for (const s of sockets) s.write(req);
  return Promise.all(answers);
}

test('quit twice: both answered, one orderly stop with exit code 0', async () => {
  const host = await startHost({ brokers: [broker.urls.ws] });
  try {
    const { port } = host.config();
    const sockets = await Promise.all(
      [1, 2].map(() => new Promise((resolve, reject) => {
        const s = net.connect(port, '127.0.0.1', () => resolve(s));
        s.once('error', reject);
      })),
    );
    const answers = await quitOn(sockets, host);
    for (const a of answers) assert.match(a, /^HTTP\/1\.1 200[^]*\r\n\r\nok$/, a);
    assert.equal(await host.exited, 0);
  } finally {
    await host.quit(); // a host the test failed to stop must not hold the process open
  }
});

test('a fresh configuration binds a fallback port and saves it with a new token', async () => {
  const dir = tempDir('vq-fresh-');
  const data = join(dir, 'data');
  mkdirSync(data, { recursive: true });
  const stubs = stubBin(dir);
  const { spawn } = await import('node:child_process');
  const proc = spawn(hostBin, ['--background'], { env: { ...process.env, PATH: `${stubs.bin}:/usr/bin:/bin`, HOME: dir,
    VQ_DATA_DIR: data, VQ_BROKERS: broker.urls.ws }, stdio: 'ignore' });
  try {
    const cfg = await waitFor(() => {
      try {
        const c = JSON.parse(readFileSync(join(data, 'config.json'), 'utf8'));
        return c.port ? c : null;
      } catch { return null; }
    }, { what: 'the saved port' });
    assert.ok([47821, 47822, 47823, 47824].includes(cfg.port), String(cfg.port));
    assert.match(cfg.token, /^[0-9a-f]{48}$/);
    assert.equal(cfg.chats, null);
    assert.equal(cfg.autostart, true);
    assert.equal(cfg.exePath, hostBin);
  } finally {
    proc.kill('SIGTERM');
    await new Promise((r) => proc.once('exit', r));
  }
  assert.equal(proc.exitCode, 0, 'SIGTERM quits in order');
});

test('without README.txt beside it the host refuses to start and installs nothing', () => {
  const dir = tempDir('vq-zip-');
  const exe = join(dir, 'velquin');
  copyFileSync(hostBin, exe);
  const r = spawnSync(exe, ['--background'], { env: { ...process.env, VQ_DATA_DIR: join(dir, 'data'), HOME: dir }, timeout: 10000 });
  assert.equal(r.status, 0);
  assert.match(r.stderr.toString(), /^Please extract Velquin first\./);
  assert.equal(existsSync(join(dir, 'data')), false);
});

test('no port can be bound: a fatal message and exit code 1', async () => {
  const servers = [];
  const taken = [];
  for (const port of [47821, 47822, 47823, 47824, 0]) {
    const s = net.createServer();
    await new Promise((r) => { s.once('error', r); s.listen(port, '127.0.0.1', r); });
    servers.push(s);
    if (s.address()) taken.push(s.address().port);
  }
  try {
    const dir = tempDir('vq-fatal-');
    const data = join(dir, 'data');
    mkdirSync(data, { recursive: true });
    writeFileSync(join(data, 'config.json'), JSON.stringify({ token: 't'.repeat(48), port: taken.at(-1), setupDone: true }));
    const stubs = stubBin(dir);
    const r = spawnSync(hostBin, ['--background'], { env: { ...process.env, PATH: `${stubs.bin}:/usr/bin:/bin`, HOME: dir,
      VQ_DATA_DIR: data, VQ_BROKERS: broker.urls.ws }, timeout: 15000 });
    assert.equal(r.status, 1);
    assert.match(r.stderr.toString(), /Velquin could not start its local service: /);
  } finally {
    servers.forEach((s) => s.close());
  }
});

// The README's main command: scripts/run starts three loopback brokers of its own and the
// real host on them, and prints the address to open. Two people open that address in
// headless Chromium and chat with no internet; a second scripts/run leaves the running copy
// alone; the brokers end with the host however it ends (quit, killed, Ctrl-C on the
// command); --public runs the host alone, as installed. Real pieces throughout: scripts/run
// with an existing build (VQ_SKIP_BUILD=1), build/velquin, Aedes, a temporary HOME.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../host/test/harness/host-harness.mjs';
import { fixtures, root } from './fixtures.mjs';

const RUN = join(root, 'scripts/run');
const HOST = join(root, 'build/velquin');
const WAIT = { timeout: 30000 };

const fx = fixtures({ page: false });
const homes = [];

before(() => assert.ok(existsSync(HOST), `the host binary is missing: ${HOST} (build it first)`));

after(() => {
  for (const home of homes) {
    for (const p of processesOf(home)) {
      try {
        process.kill(p.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    rmSync(home, { recursive: true, force: true });
  }
});

// ---------------------------------------------------------------- the command and its processes

/** A user of their own: a fresh HOME with its XDG folders, no desktop session, no build. */
function newUser() {
  const home = mkdtempSync(join(tmpdir(), 'vq-run-'));
  homes.push(home);
  const env = { ...process.env };
  for (const k of Object.keys(env)) {
    if (/^(VQ_|XDG_)/.test(k) || ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS'].includes(k)) delete env[k];
  }
  Object.assign(env, {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local/state'),
    VQ_SKIP_BUILD: '1',
  });
  return { home, env };
}

/** Starts scripts/run as a terminal would: a process group of its own. */
function startRun(user, args = [], extraEnv = {}) {
  const proc = spawn(RUN, args, { env: { ...user.env, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  const run = { proc, out: '', err: '' };
  proc.stdout.on('data', (d) => (run.out += d));
  proc.stderr.on('data', (d) => (run.err += d));
  run.exited = new Promise((r) => proc.once('exit', (code, signal) => r(signal ?? code)));
  run.brokerPorts = () => {
    const line = run.out.split('\n').find((l) => l.startsWith('Local brokers: '));
    return line ? [...line.matchAll(/ws:\/\/127\.0\.0\.1:(\d+)\/mqtt/g)].map((m) => Number(m[1])) : [];
  };
  run.address = () => run.out.match(/^ {4}(http:\/\/127\.0\.0\.1:\d+\/)$/m)?.[1];
  run.ended = () => proc.exitCode !== null || proc.signalCode !== null;
  return run;
}

async function served(run) {
  await waitFor(() => run.address() || run.ended(), { what: 'the printed address', limit: 20000 });
  assert.ok(run.address(), `no address printed\n${run.out}\n${run.err}`);
  return run.address();
}

function portOpen(port) {
  return new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1');
    c.on('connect', () => {
      c.destroy();
      resolve(true);
    });
    c.on('error', () => resolve(false));
  });
}

const anyOpen = async (ports) => (await Promise.all(ports.map(portOpen))).some(Boolean);

/** Every process that runs with this HOME: the command, its brokers, the host, windows. */
function processesOf(home) {
  const found = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      if (!environOf(d).includes(`HOME=${home}`)) continue;
      found.push({ pid: Number(d), cmd: readFileSync(`/proc/${d}/cmdline`, 'latin1').replaceAll('\0', ' ').trim() });
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

/** The host's configuration file; null while there is none. */
function config(user) {
  try {
    return JSON.parse(readFileSync(join(user.home, '.config/Velquin/config.json'), 'utf8'));
  } catch {
    return null;
  }
}

const environOf = (pid) => readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');

/** The host started by a run: the process whose program is build/velquin. */
function hostOf(home) {
  const real = realpathSync(HOST);
  return processesOf(home).find((p) => {
    try {
      return realpathSync(`/proc/${p.pid}/exe`) === real;
    } catch {
      return false;
    }
  });
}

function velquin(user, args) {
  return new Promise((resolve) => {
    execFile(HOST, args, { env: user.env, timeout: 15000 }, (err) => resolve(err ? err.code ?? 'failed' : 0));
  });
}

/** Everything the run started is gone: the command, the host, the brokers' ports. */
async function allGone(run, user, ports) {
  await waitFor(() => processesOf(user.home).length === 0, { what: 'every process of the run to end', limit: 15000 })
    .catch(() => assert.fail(`still running: ${JSON.stringify(processesOf(user.home))}`));
  assert.equal(await anyOpen(ports), false, 'the brokers stopped listening');
  assert.ok(run.ended(), 'scripts/run ended');
}

// ---------------------------------------------------------------- the page

/** A first-time visitor of the address; every WebSocket its pages open goes into seen. */
async function person(address, seen) {
  const p = await fx.person({ base: address, brokers: null, open: false });
  p.context.on('page', (page) => page.on('websocket', (ws) => seen.add(ws.url())));
  await p.open();
  return p;
}

async function chooseName(page, name) {
  await page.locator('#modal .card h2', { hasText: 'Your profile' }).waitFor(WAIT);
  await page.locator('#modal input[aria-label="Your name"]').fill(name);
  await page.keyboard.press('Enter');
  await page.locator('#toast.show', { hasText: 'Saved' }).waitFor(WAIT);
}

async function type(page, text) {
  await page.locator('#msgInput').fill(text);
  await page.locator('#msgInput').press('Enter');
}

const bubble = (page, text) => page.locator('.msg-row .m-text', { hasText: text }).first();

// ---------------------------------------------------------------- the cases

test('scripts/run: two people chat through its own brokers; a second run leaves the first alone; quitting stops the brokers', async () => {
  const user = newUser();
  const run = startRun(user);
  const address = await served(run);
  const ports = run.brokerPorts();
  assert.equal(ports.length, 3, run.out);
  assert.equal(await anyOpen(ports), true);
  assert.equal(address, `http://127.0.0.1:${config(user).port}/`, 'the printed address is where the host serves');
  const urls = ports.map((p) => `ws://127.0.0.1:${p}/mqtt`);
  const host = hostOf(user.home);
  assert.ok(host, 'the host runs');
  assert.ok(environOf(host.pid).includes(`VQ_BROKERS=${urls.join(',')}`), 'the host relays through the three brokers');

  // Ann opens the address, names herself and starts a chat; Bob, in a browser of his own,
  // opens the same address and pastes the chat's link into the join dialog
  const seen = new Set();
  const ann = await person(address, seen);
  await chooseName(ann.page, 'Ann');
  await ann.page.click('#newBtn');
  await ann.page.locator('#modal input').fill('Picnic');
  await ann.page.getByRole('button', { name: 'Create', exact: true }).click();
  const link = await ann.page.inputValue('#modal input[aria-label="Chat link"]');
  const secret = await ann.page.evaluate(() => window.active.chat.secret);
  const print = await ann.page.evaluate(() => window.vqGroups.myEk().slice(0, 24));
  const me = await ann.page.evaluate(() => window.vq.me?.id ?? JSON.parse(localStorage.getItem('vq.me')).id);
  assert.equal(link, 'velquin:#' + secret + '&a=' + me + '.' + print, 'under the host a chat link is the app link, with the admin’s key print');
  await ann.page.getByRole('button', { name: 'Done' }).click();

  const bob = await person(address, seen);
  await chooseName(bob.page, 'Bob');
  await bob.page.click('#joinBtn');
  await bob.page.$eval(
    '#modal input[placeholder="Paste a chat link"]',
    (field, text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      field.focus();
      field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    },
    link,
  );
  await bob.page.waitForFunction((s) => window.active?.chat.secret === s, secret, WAIT);
  for (const p of [ann.page, bob.page]) await p.waitForFunction((s) => window.rooms.get(s)?.status === 'online', secret, WAIT);

  await type(ann.page, 'Anyone for a picnic?');
  await bubble(bob.page, 'Anyone for a picnic?').waitFor(WAIT);
  await type(bob.page, 'Count me in');
  await bubble(ann.page, 'Count me in').waitFor(WAIT);
  assert.deepEqual([...seen].sort(), [...urls].sort(), 'the pages used the local brokers and nothing else');
  assert.deepEqual([...ann.errors, ...bob.errors], []);

  // A second run while one runs: the host keeps one copy per user, so it ends at once and
  // takes its own brokers with it; the first copy keeps serving.
  const second = startRun(user);
  assert.equal(await second.exited, 0, second.err);
  assert.match(second.out, new RegExp(`already running for this user: ${address.replaceAll('.', '\\.')}`));
  const secondPorts = second.brokerPorts();
  assert.equal(secondPorts.length, 3);
  assert.equal(await anyOpen(secondPorts), false, "the second run's brokers are gone");
  assert.equal((await fetch(address)).status, 200, 'the first copy still serves');
  assert.equal(run.ended(), false);

  await ann.close();
  await bob.close();
  assert.equal(await velquin(user, ['--quit']), 0, 'velquin --quit reached the running copy');
  assert.equal(await run.exited, 0, 'scripts/run ends with the host');
  await allGone(run, user, ports);
});

test('the brokers end with the host however it ends: the host killed, or Ctrl-C on scripts/run', async () => {
  const user = newUser();

  const killed = startRun(user);
  await served(killed);
  const ports = killed.brokerPorts();
  const host = hostOf(user.home);
  assert.ok(host, 'the host runs');
  process.kill(host.pid, 'SIGKILL');
  assert.notEqual(await killed.exited, 0, 'a killed host is not a clean end');
  await allGone(killed, user, ports);

  // A first start of its own: the host takes over SIGINT once its tray loop runs, which then
  // notes in the configuration that the first-start notice was shown.
  const fresh = newUser();
  const interrupted = startRun(fresh);
  await served(interrupted);
  await waitFor(() => config(fresh)?.asked === true, { what: 'the tray loop' });
  const again = interrupted.brokerPorts();
  assert.equal(await anyOpen(again), true);
  process.kill(-interrupted.proc.pid, 'SIGINT'); // what Ctrl-C in its terminal sends
  assert.equal(await interrupted.exited, 0, 'the host quit in order');
  assert.match(interrupted.err, /local service on/);
  await allGone(interrupted, fresh, again);
});

// Without internet the host only fails to reach the public brokers; what this shows is that
// --public starts no brokers and hands the host no broker list, even one set outside.
test('scripts/run --public runs the host alone, on its built-in brokers', async () => {
  const user = newUser();
  const run = startRun(user, ['--public', '--background'], { VQ_BROKERS: 'ws://127.0.0.1:9/mqtt' });
  await waitFor(() => /local service on http:\/\/127\.0\.0\.1:\d+\//.test(run.err) || run.ended(), { what: 'the host to serve', limit: 20000 });
  assert.equal(run.ended(), false, run.err);
  assert.equal(realpathSync(`/proc/${run.proc.pid}/exe`), realpathSync(HOST), 'scripts/run became the host itself');
  assert.equal(environOf(run.proc.pid).some((v) => v.startsWith('VQ_BROKERS=')), false);
  assert.doesNotMatch(run.out, /Local brokers/);
  const address = run.err.match(/local service on (http:\/\/127\.0\.0\.1:\d+\/)/)[1];
  const html = await (await fetch(address)).text();
  assert.doesNotMatch(html, /window\.VQ_BROKERS=/, 'the page keeps its built-in brokers');
  assert.equal(await velquin(user, ['--quit']), 0);
  assert.equal(await run.exited, 0);
  await allGone(run, user, []);
});

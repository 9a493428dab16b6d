// Starts the real pieces the host's integration tests need: mosquitto with plain MQTT, two
// WebSocket listeners and a TLS WebSocket listener (a throwaway CA), the real host binary with
// its own data folder, and stub desktop commands that record how they were called.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, mkdirSync, rmSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import net from 'node:net';

export const buildDir = resolve(process.env.VQ_BUILD_DIR || 'build');
export const hostBin = join(buildDir, 'velquin');
export const wiretool = join(buildDir, 'vq_wiretool');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function portOpen(port) {
  return new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1');
    c.on('connect', () => { c.destroy(); resolve(true); });
    c.on('error', () => resolve(false));
  });
}

export async function waitFor(cond, { limit = 15000, every = 100, what = 'condition' } = {}) {
  const end = Date.now() + limit;
  for (;;) {
    const v = await cond();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

export function tempDir(prefix = 'vq-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

function makeCa(dir) {
  const q = { stdio: 'ignore' };
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=vq test CA',
    '-keyout', join(dir, 'ca.key'), '-out', join(dir, 'ca.crt')], q);
  writeFileSync(join(dir, 'ext.cnf'), 'subjectAltName=DNS:localhost,IP:127.0.0.1\n');
  execFileSync('openssl', ['req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost',
    '-keyout', join(dir, 'server.key'), '-out', join(dir, 'server.csr')], q);
  execFileSync('openssl', ['x509', '-req', '-in', join(dir, 'server.csr'), '-CA', join(dir, 'ca.crt'),
    '-CAkey', join(dir, 'ca.key'), '-CAcreateserial', '-days', '2', '-extfile', join(dir, 'ext.cnf'),
    '-out', join(dir, 'server.crt')], q);
}

export async function startMosquitto() {
  const dir = tempDir('vq-mosq-');
  makeCa(dir);
  const ports = { mqtt: await freePort(), ws: await freePort(), ws2: await freePort(), wss: await freePort() };
  writeFileSync(join(dir, 'mosquitto.conf'), [
    'user root', 'persistence false', 'log_dest stderr', 'log_type error', 'allow_anonymous true',
    `listener ${ports.mqtt} 127.0.0.1`, 'protocol mqtt',
    `listener ${ports.ws} 127.0.0.1`, 'protocol websockets',
    `listener ${ports.ws2} 127.0.0.1`, 'protocol websockets',
    `listener ${ports.wss} 127.0.0.1`, 'protocol websockets',
    `cafile ${dir}/ca.crt`, `certfile ${dir}/server.crt`, `keyfile ${dir}/server.key`, '',
  ].join('\n'));
  const broker = {
    dir, ports, proc: null,
    urls: {
      ws: `ws://127.0.0.1:${ports.ws}/mqtt`,
      ws2: `ws://127.0.0.1:${ports.ws2}/`,
      wss: `wss://localhost:${ports.wss}/mqtt`,
    },
    caFile: join(dir, 'ca.crt'),
    async start() {
      this.proc = spawn('mosquitto', ['-c', join(dir, 'mosquitto.conf')], { stdio: 'ignore' });
      await waitFor(async () => (await portOpen(ports.mqtt)) && (await portOpen(ports.ws)), { what: 'mosquitto' });
    },
    async kill() {
      if (!this.proc) return;
      const p = this.proc;
      this.proc = null;
      const gone = new Promise((r) => p.once('exit', r));
      p.kill('SIGKILL');
      await gone;
    },
    publish(topic, payload, qos = 1) {
      const file = join(dir, `pub-${Math.random().toString(36).slice(2)}`);
      writeFileSync(file, payload);
      execFileSync('mosquitto_pub', ['-h', '127.0.0.1', '-p', String(ports.mqtt), '-t', topic, '-q', String(qos), '-f', file]);
    },
    // Collects every payload published on a topic, as hex, from the moment the broker holds
    // the subscription: -d adds the client's protocol lines, "Subscribed" among them (line
    // buffered, or they would wait in the pipe for the first payload), and the payloads are
    // the lines that are hex alone.
    async subscribe(topic) {
      const sub = spawn('stdbuf', ['-oL', 'mosquitto_sub', '-d', '-h', '127.0.0.1', '-p', String(ports.mqtt), '-t', topic, '-F', '%x', '-q', '0']);
      const lines = [];
      let rest = '';
      let subscribed = false;
      sub.stdout.on('data', (d) => {
        rest += d.toString();
        const parts = rest.split('\n');
        rest = parts.pop();
        for (const l of parts) {
          if (/^[0-9a-f]+$/.test(l)) lines.push(l);
          else if (l.startsWith('Subscribed ')) subscribed = true;
        }
      });
      try {
        await waitFor(() => subscribed || sub.exitCode !== null, { what: `the subscription to ${topic}`, every: 20 });
        if (!subscribed) throw new Error(`mosquitto_sub ended before subscribing to ${topic}`);
      } catch (e) {
        sub.kill();
        throw e;
      }
      return { lines, stop: () => sub.kill() };
    },
    async stop() {
      await this.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
  await broker.start();
  return broker;
}

// Stub desktop commands: each appends its name and arguments to calls.log and exits 0.
// without: names left out, as on a desktop that lacks those programs.
export function stubBin(dir, { without = [] } = {}) {
  const bin = join(dir, 'bin');
  mkdirSync(bin, { recursive: true });
  const log = join(dir, 'calls.log');
  for (const name of ['gdbus', 'notify-send', 'paplay', 'pw-play', 'canberra-gtk-play', 'chromium', 'google-chrome',
    'microsoft-edge', 'xdg-open', 'zenity', 'kdialog', 'wmctrl', 'xdotool', 'gnome-control-center']) {
    if (without.includes(name)) continue;
    const p = join(bin, name);
    writeFileSync(p, `#!/bin/sh\nprintf '%s' "${name}" >> "${log}"\nfor a in "$@"; do printf ' [%s]' "$a" >> "${log}"; done\necho >> "${log}"\n` +
      (name === 'gdbus' ? 'case "$*" in *Notify*) echo "(uint32 7,)";; esac\n' : '') +
      (name === 'gdbus' ? 'case "$*" in *monitor*) sleep 3600;; esac\n' : '') + 'exit 0\n');
    chmodSync(p, 0o755);
  }
  return { bin, calls: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []) };
}

// The real host with its own data folder, broker list and stubbed desktop.
// command: the program and its leading arguments when it is not build/velquin (Velquin.exe
// under wine); hostPath: how that program names a path of ours (wine's drive Z:).
export async function startHost({ dir = tempDir('vq-host-'), brokers, chats = [], me = {}, env = {}, args = ['--background'], port,
  command = [hostBin], hostPath = (p) => p, exePath = hostBin, serveLimit = 15000, quitLimit = 15000, without = [] } = {}) {
  const data = join(dir, 'data');
  mkdirSync(data, { recursive: true, mode: 0o700 });
  const configPath = join(data, 'config.json');
  if (!existsSync(configPath)) {
    writeFileSync(configPath, JSON.stringify({
      token: 'a'.repeat(48), port: port ?? (await freePort()), meId: me.id || 'aG9zdE1l', meName: me.name || 'Host User',
      chats, autostart: false, asked: true, setupDone: true, exePath,
    }));
  }
  const stubs = stubBin(dir, { without });
  const proc = spawn(command[0], [...command.slice(1), ...args], {
    env: { ...process.env, PATH: `${stubs.bin}:/usr/bin:/bin`, HOME: dir, XDG_CONFIG_HOME: join(dir, 'config'),
      VQ_DATA_DIR: hostPath(data), VQ_BROKERS: brokers.join(','), ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d.toString(); });
  const exited = new Promise((r) => proc.once('exit', (code) => r(code)));
  const config = () => JSON.parse(readFileSync(configPath, 'utf8'));
  const host = {
    dir, data, proc, stubs, exited, config,
    stderr: () => stderr,
    url: (path) => `http://127.0.0.1:${config().port}${path}`,
    async api(path, body) {
      const res = await fetch(host.url(`/api/${path}`), {
        method: 'POST', headers: { 'X-VQ-Token': config().token }, body: body === undefined ? '' : JSON.stringify(body),
      });
      const text = await res.text();
      return { status: res.status, text, json: () => JSON.parse(text) };
    },
    async quit() {
      if (proc.exitCode !== null) return proc.exitCode;
      await host.api('quit').catch(() => {});
      // The kill timer must not keep the test process alive once the host has ended.
      const killer = setTimeout(() => proc.kill('SIGKILL'), quitLimit);
      return exited.finally(() => clearTimeout(killer));
    },
  };
  await waitFor(async () => {
    try { return (await fetch(host.url('/'))).status === 200; } catch { return false; }
  }, { what: 'the host to serve', limit: serveLimit });
  return host;
}

// Seals an object for a chat with the host's own wire code.
export function sealHex(secret, obj) {
  return execFileSync(wiretool, ['seal', secret, JSON.stringify(obj)]).toString().trim();
}

// Opens captured frames (hex) of a chat; gives the objects.
export function openHex(secret, hexFrames) {
  const out = execFileSync(wiretool, ['open', secret], { input: hexFrames.join('\n') + '\n' }).toString();
  return out.split('\n').filter(Boolean).map((l) => JSON.parse(l.split('\t')[0]));
}

export const topicOf = (secret) => execFileSync(wiretool, ['topic', secret]).toString().trim();

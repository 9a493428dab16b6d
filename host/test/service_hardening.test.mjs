// The real host's loopback service under clients that do not play by the rules: refused bodies
// are never held, a dripping request head is cut off, connections are bounded, and the service's
// sockets do not leak into the programs the host starts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import net from 'node:net';
import { startHost, sleep, waitFor } from './harness/host-harness.mjs';

let host, port;
before(async () => {
  // No broker: the service is all these tests look at.
  host = await startHost({ brokers: ['ws://127.0.0.1:1/mqtt'] });
  port = host.config().port;
});
after(async () => host?.quit());

const residentKiB = () => Number(readFileSync(`/proc/${host.proc.pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]);

function connect() {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => resolve(s));
    s.once('error', reject);
  });
}

// One request on a connection of its own that ends with the answer (no connection is left open
// to count against the service's bound); gives the answer's status line.
async function getOnce(path) {
  const s = await connect();
  let reply = '';
  s.on('data', (d) => { reply += d; });
  const closed = new Promise((r) => s.once('close', r));
  s.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`);
  await closed;
  return reply.split('\r\n')[0];
}

// Sends a head announcing a huge body, then pours body bytes until the host closes the
// connection; gives the host's first reply line.
async function pour(head, mib) {
  const s = await connect();
  let reply = '';
  let closed = false;
  s.on('data', (d) => { reply += d; });
  s.on('error', () => {});
  s.on('close', () => { closed = true; });
  s.write(head);
  const chunk = Buffer.alloc(1 << 20, 0x78);
  for (let i = 0; i < mib && !closed; i++) {
    if (!s.write(chunk)) await new Promise((r) => { s.once('drain', r); s.once('close', r); });
  }
  await waitFor(() => closed || reply.includes('\r\n'), { what: 'an answer' });
  s.destroy();
  return reply.split('\r\n')[0];
}

test('a refused request announcing a huge body leaves the host resident size as it was', async () => {
  const h = `Host: 127.0.0.1:${port}\r\n`;
  const cases = [
    { what: 'an unknown method', head: `PRI /api/poll HTTP/1.1\r\n${h}Content-Length: 314572800\r\n\r\n`, status: '405' },
    { what: 'a post without the token', head: `POST /api/c HTTP/1.1\r\n${h}Content-Length: 536870912\r\n\r\n`, status: '403' },
  ];
  for (const c of cases) {
    const before = residentKiB();
    const line = await pour(c.head, 256);
    const grown = residentKiB() - before;
    assert.ok(line === '' || line.includes(c.status), `${c.what}: ${line}`);
    assert.ok(grown < 32 * 1024, `${c.what}: the host grew by ${grown} KiB`);
  }
  assert.match(await getOnce('/icon.png'), /^HTTP\/1.1 200/, 'the service still answers');
});

test('a request head that drips in is cut off after about ten seconds', async () => {
  const s = await connect();
  let closedAt = 0;
  s.on('error', () => {});
  s.on('close', () => { closedAt = Date.now(); });
  const head = `GET /icon.png HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;
  const start = Date.now();
  for (const ch of head) {
    if (closedAt) break;
    s.write(ch);
    await sleep(3000);
  }
  assert.ok(closedAt, 'the connection was closed before its head was complete');
  const after = (closedAt - start) / 1000;
  assert.ok(after < 30, `closed after ${after} s`);
});

test('past 64 open connections the next ones wait for a free place', async () => {
  // Other connections (the harness's own requests) may hold a few places too.
  const conns = [];
  for (let i = 0; i < 66; i++) {
    const s = await connect();
    const c = { s, reply: '' };
    s.on('data', (d) => { c.reply += d; });
    s.on('error', () => {});
    s.write(`GET /icon.png HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
    conns.push(c);
  }
  const served = () => conns.filter((c) => c.reply.startsWith('HTTP/1.1 200')).length;
  await waitFor(() => served() >= 60, { what: 'the first connections to be served' });
  await sleep(1500);
  const first = served();
  assert.ok(first <= 64, `${first} connections served at once`);
  // Served connections stay open, idle between requests; closing two makes room for two more.
  conns.filter((c) => c.reply).slice(0, 2).forEach((c) => c.s.destroy());
  await waitFor(() => served() >= first + 2, { what: 'waiting connections to be served' });
  conns.forEach((c) => c.s.destroy());
});

test("the service's sockets are closed in programs the host starts", async () => {
  const open = [];
  for (let i = 0; i < 3; i++) open.push(await connect());
  const pid = host.proc.pid;
  // The host's descriptors of the sockets on the service's port (by inode, from the kernel's
  // table): the listening one and, once the host has taken them, the three connections.
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  const serviceFds = () => {
    const inodes = new Set(readFileSync(`/proc/${pid}/net/tcp`, 'utf8').split('\n').slice(1)
      .map((l) => l.trim().split(/\s+/)).filter((f) => f[1]?.endsWith(`:${hex}`)).map((f) => f[9]));
    const fds = [];
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      let target;
      try { target = readlinkSync(`/proc/${pid}/fd/${fd}`); } catch { continue; }
      const m = target.match(/^socket:\[(\d+)\]$/);
      if (m && inodes.has(m[1])) fds.push({ fd, target });
    }
    return fds;
  };
  // A connection is marked by the thread that serves it, a moment after it was accepted
  // (programs the host starts get nothing above stderr meanwhile either).
  const closeOnExec = ({ fd }) => {
    try { return (parseInt(readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8').match(/flags:\s+(\d+)/)[1], 8) & 0o2000000) !== 0; } catch { return true; }
  };
  await waitFor(() => { const f = serviceFds(); return f.length >= 4 && f.every(closeOnExec); }, { what: "the service's sockets, each kept from children" })
    .catch(() => {
      const f = serviceFds();
      assert.fail(`found ${f.length} of the service's sockets; inherited by children: ${f.filter((x) => !closeOnExec(x)).map((x) => `descriptor ${x.fd} (${x.target})`).join(', ') || 'none'}`);
    });
  open.forEach((s) => s.destroy());
});

// The real host's loopback service answers only programs of the user running it: a second local
// account (made for the test) is cut off before anything is read, even with the token, while the
// same request from this user is answered.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { startHost, waitFor } from './harness/host-harness.mjs';

const stranger = `vqpeer${process.pid % 100000}`;
const have = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
const why = process.getuid?.() !== 0 ? 'needs root to create a second local user'
  : !['useradd', 'userdel', 'runuser', 'curl'].every(have) ? 'needs useradd, userdel, runuser and curl'
    : false;

let host, port, token;
before(async () => {
  if (why) return;
  spawnSync('userdel', [stranger]); // left over from an interrupted run
  const made = spawnSync('useradd', ['--system', '--no-create-home', '--shell', '/usr/sbin/nologin', stranger]);
  assert.equal(made.status, 0, `useradd: ${made.stderr}`);
  host = await startHost({ brokers: ['ws://127.0.0.1:1/mqtt'] });
  ({ port, token } = host.config());
});
after(async () => {
  if (why) return;
  await host?.quit();
  spawnSync('userdel', [stranger]);
});

// curl as the given user (none: this one); its exit code and what it got: the body, then the status.
function curl(user, args) {
  const cmd = ['curl', '-sS', '--max-time', '30', '-o', '-', '-w', '\n%{http_code}', ...args];
  const r = user ? spawnSync('runuser', ['-u', user, '--', ...cmd]) : spawnSync(cmd[0], cmd.slice(1));
  const out = r.stdout.toString();
  const cut = out.lastIndexOf('\n');
  return { code: r.status, body: out.slice(0, cut), status: out.slice(cut + 1), stderr: r.stderr.toString() };
}

const requests = [
  { what: 'the page', args: () => [`http://127.0.0.1:${port}/`] },
  { what: 'quit with the token', args: () => ['-X', 'POST', '-H', `X-VQ-Token: ${token}`, '-d', '',
    `http://127.0.0.1:${port}/api/quit`] },
];

test("another user's program is cut off unanswered; this user's is served", { skip: why }, async () => {
  for (const r of requests) {
    const theirs = curl(stranger, r.args());
    // 52: the connection closed with no reply; 56: reset, the unread request still queued.
    assert.ok([52, 56].includes(theirs.code), `${r.what}: curl exit ${theirs.code} ${theirs.stderr}`);
    assert.equal(theirs.status, '000', r.what);
    assert.equal(theirs.body, '', r.what);
  }
  assert.equal(host.proc.exitCode, null, "the other user's quit was not obeyed");
  const ours = curl(null, requests[0].args());
  assert.equal(ours.code, 0, ours.stderr);
  assert.equal(ours.status, '200');
  assert.match(ours.body, /<html/i);
});

test('refusals of one kind are logged once', { skip: why }, async () => {
  curl(stranger, requests[0].args());
  const line = "local service: refused a connection from another user's program";
  await waitFor(() => host.stderr().includes(line), { what: 'the refusal line' });
  assert.equal(host.stderr().split(line).length - 1, 1, host.stderr());
});

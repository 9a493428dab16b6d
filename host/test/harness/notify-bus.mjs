// A private session bus with a recording notification server on it (notify_server.py): what the
// host asked the server for, and a user's clicks, actions and dismissals.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { tempDir, waitFor } from './host-harness.mjs';
import { startSessionBus } from './status-bus.mjs';

const script = join(dirname(fileURLToPath(import.meta.url)), 'notify_server.py');

export async function startNotifyBus() {
  const bus = await startSessionBus();
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address };
  const log = join(tempDir('vq-notify-'), 'served.log');
  writeFileSync(log, '');
  const server = spawn('/usr/bin/python3', [script, log], { env, stdio: 'ignore' });
  const gdbus = (...args) => execFileSync('/usr/bin/gdbus', [...args], { env, timeout: 20000 }).toString();
  gdbus('wait', '--session', '--timeout', '20', 'org.freedesktop.Notifications');
  const control = (method, ...args) => gdbus('call', '--session', '--dest=org.freedesktop.Notifications',
    '--object-path=/org/freedesktop/Notifications', `--method=test.Control.${method}`, ...args);
  // Every call the server took, oldest first: { m: 'Notify', id, replaces, summary, hints, ... } or { m: 'Close', id }.
  const served = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  return {
    address: bus.address,
    served,
    // The first notification shown that pred accepts, once it is there.
    notified: (pred, what = 'a notification') => waitFor(() => served().find((r) => r.m === 'Notify' && pred(r)), { what }),
    act: (id, key) => control('Act', `uint32 ${id}`, key),
    dismiss: (id) => control('Dismiss', `uint32 ${id}`),
    stop() {
      server.kill();
      bus.stop();
    },
  };
}

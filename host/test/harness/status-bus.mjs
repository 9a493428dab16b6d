// A private session bus (the real dbus-daemon) and a stand-in panel on it: the watcher that
// status icons register with, and the calls a panel makes on an icon and its menu.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { waitFor } from './host-harness.mjs';

const script = join(dirname(fileURLToPath(import.meta.url)), 'status_watcher.py');
const python = '/usr/bin/python3';

// Why the bus tests cannot run here, or nothing when they can.
export function busMissing() {
  if (!existsSync('/usr/bin/dbus-daemon')) return 'needs dbus-daemon';
  try {
    execFileSync(python, ['-c', 'import dbus, gi'], { stdio: 'ignore' });
  } catch {
    return 'needs python3-dbus and python3-gi';
  }
  return '';
}

// Lines of a child's standard output as they come.
function lines(proc) {
  const got = [];
  let rest = '';
  proc.stdout.on('data', (d) => {
    rest += d.toString();
    const parts = rest.split('\n');
    rest = parts.pop();
    got.push(...parts.filter(Boolean));
  });
  return got;
}

export async function startSessionBus() {
  const daemon = spawn('/usr/bin/dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const out = lines(daemon);
  const address = await waitFor(() => out[0], { what: 'the session bus' });
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
  const run = (...args) => JSON.parse(execFileSync(python, [script, ...args], { env, timeout: 20000 }).toString());
  const bus = {
    address,
    watcher: null,
    // The stand-in watcher; its records (registrations, signals, items leaving) in events.
    async startWatcher() {
      const proc = spawn(python, [script, 'watch'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
      const got = lines(proc);
      bus.watcher = {
        proc,
        events: () => got.map((l) => JSON.parse(l)),
        stop: () => proc.kill(),
      };
      await waitFor(() => bus.watcher.events().some((e) => e.ready), { what: 'the watcher' });
      return bus.watcher;
    },
    item: (name) => run('item', name),
    layout: (name) => run('layout', name),
    click: (name, id) => run('click', name, String(id)),
    activate: (name) => run('activate', name),
    stop() {
      bus.watcher?.stop();
      daemon.kill();
    },
  };
  return bus;
}

// The labels of a menu layout (u, (ia{sv}av)) under its root, separators as "-".
export function menuLabels(layout) {
  const [, [, , children]] = layout;
  return children.map(([, props]) => (props.type === 'separator' ? '-' : props.label));
}

// The properties of the item with that id in a menu layout.
export function menuItem(layout, id) {
  const [, [, , children]] = layout;
  const found = children.find(([itemId]) => itemId === id);
  return found && found[1];
}

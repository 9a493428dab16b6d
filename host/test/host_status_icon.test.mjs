// The real host's status icon on a private session bus, seen from a stand-in panel: it registers
// with the watcher, its menu holds the tray's items and carries out their choices, its tooltip
// shows the unread count, and without a watcher or a bus the host runs on without an icon.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startMosquitto, startHost, sealHex, topicOf, waitFor } from './harness/host-harness.mjs';
import { busMissing, startSessionBus, menuLabels, menuItem } from './harness/status-bus.mjs';

const skip = busMissing() || false;
const A = 'abcdefghijklmnop';
let broker;
before(async () => { if (!skip) broker = await startMosquitto(); });
after(async () => broker?.stop());

const itemName = (host) => `org.kde.StatusNotifierItem-${host.proc.pid}-1`;
const noIconLines = (host) => host.stderr().split('\n').filter((l) => l.includes('No status icon'));
const opened = (host) => host.stubs.calls().filter((c) => c.startsWith('chromium'));

async function hostOnBus(bus, options = {}) {
  return startHost({ brokers: [broker.urls.ws], ...options, env: { DBUS_SESSION_BUS_ADDRESS: bus.address, ...options.env } });
}

async function registered(bus, host) {
  const name = itemName(host);
  await waitFor(() => bus.watcher.events().some((e) => e.registered === name), { what: 'the item to register' });
  return name;
}

test('the icon registers with the watcher and its menu holds the tray\'s items', { skip }, async () => {
  const bus = await startSessionBus();
  await bus.startWatcher();
  const host = await hostOnBus(bus);
  try {
    const name = await registered(bus, host);

    const item = bus.item(name);
    assert.equal(item.Id, 'velquin');
    assert.equal(item.Title, 'Velquin');
    assert.equal(item.Category, 'Communications');
    assert.equal(item.Status, 'Active');
    assert.equal(item.Menu, '/MenuBar');
    assert.equal(item.ItemIsMenu, false);
    assert.deepEqual(item.ToolTip, ['', [], 'Velquin · online', '']);
    // The built-in icon's bitmaps, as 32-bit ARGB: some pixels opaque, some clear.
    assert.deepEqual(item.IconPixmap.map(([w, h]) => [w, h]), [[16, 16], [32, 32], [48, 48]]);
    for (const [w, h, data] of item.IconPixmap) {
      assert.equal(data.bytes, w * h * 4);
      const alphas = new Set(Buffer.from(data.hex, 'hex').filter((_, i) => i % 4 === 0));
      assert.ok(alphas.has(0xff) && alphas.has(0), `${w}px: opaque and clear pixels`);
    }

    const layout = bus.layout(name);
    assert.deepEqual(layout[1][1], { 'children-display': 'submenu' });
    assert.deepEqual(menuLabels(layout), ['Open Velquin', 'Start with Windows', 'Settings', '-', 'Quit (stop notifications)']);
    assert.deepEqual(menuItem(layout, 2), {
      label: 'Start with Windows', enabled: true, visible: true, 'toggle-type': 'checkmark', 'toggle-state': 0,
    });

    // "Start with Windows": the autostart entry appears, the wish is saved, the check mark follows.
    // The click is answered before it is carried out: the signal tells when it has been.
    const checkMark = (state) => bus.watcher.events().some((e) => e.signal === 'ItemsPropertiesUpdated'
      && JSON.stringify(e.args[0]) === JSON.stringify([[2, { 'toggle-state': state }]]));
    bus.click(name, 2);
    await waitFor(() => checkMark(1), { what: 'the check mark' });
    const entry = join(host.dir, 'config', 'autostart', 'velquin.desktop');
    assert.ok(existsSync(entry));
    assert.equal(host.config().autostart, true);
    assert.equal(menuItem(bus.layout(name), 2)['toggle-state'], 1);
    bus.click(name, 2);
    await waitFor(() => checkMark(0), { what: 'the check mark to clear' });
    assert.ok(!existsSync(entry));
    assert.equal(host.config().autostart, false);
    assert.equal(menuItem(bus.layout(name), 2)['toggle-state'], 0);

    // "Settings": with no page open, a window opens, and the page gets "settings" on its first poll.
    bus.click(name, 3);
    await waitFor(() => opened(host).length === 1, { what: 'the app window' });
    assert.deepEqual((await host.api('poll', {})).json().act, 'settings');

    // "Quit (stop notifications)": the host ends in order and leaves the bus.
    bus.click(name, 4);
    assert.equal(await host.exited, 0);
    await waitFor(() => bus.watcher.events().some((e) => e.gone), { what: 'the item to leave the bus' });
    assert.deepEqual(noIconLines(host), []);
  } finally {
    await host.quit();
    bus.stop();
  }
});

test('the tooltip shows the unread count, and a click on the icon opens the window', { skip }, async () => {
  const bus = await startSessionBus();
  await bus.startWatcher();
  const host = await hostOnBus(bus, { chats: [{ secret: A, name: 'Family' }] });
  try {
    const name = await registered(bus, host);
    const sub = await broker.subscribe(topicOf(A));
    await waitFor(() => sub.lines.length > 0, { what: 'the host to subscribe', limit: 20000 });
    sub.stop();

    for (const [mid, want] of [['AAAAAAAAAAA1', 'Velquin · 1 new'], ['AAAAAAAAAAA2', 'Velquin · 2 new']]) {
      const msg = { t: 'msg', mid, from: 'b3RoZXIx', name: 'Ann', text: 'hi', ts: Date.now() };
      broker.publish(topicOf(A), Buffer.from(sealHex(A, msg), 'hex'));
      await waitFor(() => bus.item(name).ToolTip[2] === want, { what: want, every: 300 });
    }
    // The panel is told to read the tip again.
    await waitFor(() => bus.watcher.events().some((e) => e.signal === 'NewToolTip'), { what: 'NewToolTip' });

    // A click on the icon is "Open Velquin": the window opens and the count is read.
    bus.activate(name);
    await waitFor(() => opened(host).length === 1, { what: 'the app window' });
    await waitFor(() => bus.item(name).ToolTip[2] === 'Velquin · online', { what: 'the tip to go back', every: 300 });
  } finally {
    await host.quit();
    bus.stop();
  }
});

test('without a watcher the host runs as before, and registers once a watcher starts', { skip }, async () => {
  const bus = await startSessionBus();
  const host = await hostOnBus(bus);
  try {
    await waitFor(() => noIconLines(host).length === 1, { what: 'the log line' });
    assert.equal((await host.api('poll', {})).status, 200);

    // A panel that comes up after the host, as at sign-in, gets the icon.
    await bus.startWatcher();
    await registered(bus, host);
    assert.equal(bus.item(itemName(host)).Title, 'Velquin');
  } finally {
    assert.equal(await host.quit(), 0);
    bus.stop();
  }
  assert.equal(noIconLines(host).length, 1, 'one line, however it ends');
});

test('without a session bus the host runs as before', { skip }, async () => {
  const host = await startHost({ brokers: [broker.urls.ws],
    env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus', XDG_RUNTIME_DIR: '/nonexistent' } });
  try {
    assert.equal((await host.api('poll', {})).status, 200);
    await waitFor(() => noIconLines(host).length === 1, { what: 'the log line' });
  } finally {
    assert.equal(await host.quit(), 0);
  }
  assert.equal(noIconLines(host).length, 1);
});

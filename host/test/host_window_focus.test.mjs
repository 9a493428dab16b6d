// The real host bringing an open page to the front where no window tool can (Wayland, or
// neither wmctrl nor xdotool installed): the page is asked to focus itself, and no second
// window opens. Where the tools can see every window, one they do not find is not open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startMosquitto, startHost, waitFor } from './harness/host-harness.mjs';

let broker;
before(async () => { broker = await startMosquitto(); });
after(async () => broker?.stop());

const opened = (host) => host.stubs.calls().filter((c) => c.startsWith('chromium'));
const act = async (host) => (await host.api('poll', {})).json().act;

// Asks the host to show itself, as a second start or a click does, while the page polls, and
// waits for what the page is handed or for a window to open.
async function show(host) {
  assert.equal((await host.api('show')).text, 'ok');
  let got = '';
  await waitFor(async () => (got = await act(host)) !== '' || opened(host).length > 0, { what: 'the window or an action' });
  return got;
}

test('with no window tool an open page is asked to come forward, a closed one gets a window', async () => {
  const host = await startHost({ brokers: [broker.urls.ws], without: ['wmctrl', 'xdotool'],
    env: { WAYLAND_DISPLAY: '', XDG_SESSION_TYPE: 'x11' } });
  try {
    assert.equal(await act(host), '');  // the page polls: it is open
    assert.equal(await show(host), 'focus');
    assert.deepEqual(opened(host), []);

    await host.api('bye');  // the page's window went away; no poll from here on, or it would be open again
    assert.equal((await host.api('show')).text, 'ok');
    await waitFor(() => opened(host).length === 1, { what: 'the app window' });
  } finally {
    await host.quit();
  }
});

test('on Wayland a window the tools do not see is asked to come forward', async () => {
  const host = await startHost({ brokers: [broker.urls.ws], env: { WAYLAND_DISPLAY: 'wayland-0' } });
  try {
    assert.equal(await act(host), '');
    assert.equal(await show(host), 'focus');
    assert.deepEqual(opened(host), []);
    assert.ok(host.stubs.calls().includes('wmctrl [-l]'), 'the tools were tried first');
  } finally {
    await host.quit();
  }
});

test('on X11 a window the tools do not find is not open: a new one opens', async () => {
  const host = await startHost({ brokers: [broker.urls.ws], env: { WAYLAND_DISPLAY: '', XDG_SESSION_TYPE: 'x11' } });
  try {
    assert.equal(await act(host), '');
    assert.equal(await show(host), '');
    assert.equal(opened(host).length, 1);
    assert.ok(host.stubs.calls().includes('wmctrl [-l]'));
  } finally {
    await host.quit();
  }
});

// Velquin.exe itself under wine, against a real mosquitto on loopback over ws: it serves the
// page, subscribes to its chats, stores what arrives in its inbox once, and quits on request.
// Wine has no tray here; the host runs on without its icon, as it must.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { homedir } from 'node:os';
import { join, resolve } from 'node:path';
import { startMosquitto, startHost, sealHex, openHex, topicOf, waitFor, sleep } from '../harness/host-harness.mjs';

const source = resolve(process.env.VQ_SOURCE_DIR || '.');
const exe = resolve(process.env.VQ_WIN_EXE || 'build-win/Velquin.exe');
const winPath = (p) => 'Z:' + p.replaceAll('/', '\\\\');
const A = 'abcdefghijklmnop';
let broker;

before(async () => {
  broker = await startMosquitto();
});
after(async () => broker?.stop());

test('Velquin.exe --background under wine: serves, subscribes, stores one message, quits', async () => {
  const host = await startHost({
    brokers: [broker.urls.ws],
    chats: [{ secret: A, name: 'Family' }],
    command: [join(source, 'scripts/wine-run'), exe],
    hostPath: winPath,
    exePath: winPath(exe),
    env: { WINEPREFIX: process.env.WINEPREFIX || join(homedir(), '.wine-velquin') },
    serveLimit: 120000,
    quitLimit: 60000, // wine takes its time to wind a process down on a busy machine
  });
  try {
    const page = await fetch(host.url('/'));
    assert.equal(page.status, 200);
    assert.match(await page.text(), /<title>Velquin<\/title>/);

    const sub = await broker.subscribe(topicOf(A));
    await waitFor(() => openHex(A, sub.lines).some((o) => o.t === 'hello'), { what: 'the hello of Velquin.exe', limit: 60000 });
    sub.stop();
    const msg = { t: 'msg', mid: 'WWWWWWWWWWW1', from: 'b3RoZXIx', name: 'Ann', text: 'hello Windows', ts: Date.now() };
    broker.publish(topicOf(A), Buffer.from(sealHex(A, msg), 'hex'), 1);
    broker.publish(topicOf(A), Buffer.from(sealHex(A, msg), 'hex'), 1);
    await waitFor(async () => (await host.api('poll', {})).json().seq >= 1, { what: 'the message in the inbox', limit: 30000 });
    await sleep(500);
    const inbox = JSON.parse((await host.api('inbox', {})).text);
    assert.deepEqual(inbox.map((i) => i.o.text), ['hello Windows']);
    // The About box's facts come from the Windows side: the true version and the running exe.
    const about = JSON.parse((await host.api('c', { c: 'ab', d: '' })).text);
    assert.match(about.os, /^Windows (\d+|11) \(build \d+\)$/);
    assert.match(about.exe, /\\Velquin\.exe$/i);
    assert.equal(about.data, winPath(host.data));
  } finally {
    const code = await host.quit();
    assert.equal(code, 0, host.stderr());
  }
});

// Quitting while a broker misbehaves: one that accepts and then never answers the handshake,
// and one whose link goes silent both ways after subscribing. The host still says goodbye on
// the healthy broker and is gone well within the harness's quit limit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { startMosquitto, startHost, openHex, topicOf, waitFor } from './harness/host-harness.mjs';
import { startGate } from '../../page/test/helpers/gate.mjs';

const A = 'abcdefghijklmnop';
let broker;

before(async () => {
  broker = await startMosquitto();
});
after(async () => broker?.stop());

test('quit ends within 5 s with a broker that never answers and one gone silent', async () => {
  const silent = createServer(() => {}); // accepts, reads, never writes
  await new Promise((r) => silent.listen(0, '127.0.0.1', r));
  const gate = await startGate(broker.ports.ws);
  const host = await startHost({
    brokers: [broker.urls.ws, gate.url, `ws://127.0.0.1:${silent.address().port}/mqtt`],
    chats: [{ secret: A, name: 'Family' }],
    quitLimit: 5000,
  });
  try {
    const sub = await broker.subscribe(topicOf(A));
    await waitFor(() => gate.open >= 1, { what: 'the link through the gate' });
    await waitFor(() => openHex(A, sub.lines).some((o) => o.t === 'hello'), { what: 'a hello', limit: 20000 });
    gate.blackhole();
    const code = await host.quit(); // killed (null) past the 5 s limit
    assert.equal(code, 0, host.stderr());
    await waitFor(() => openHex(A, sub.lines).some((o) => o.t === 'bye'), { what: 'the bye on the healthy broker' });
    sub.stop();
  } finally {
    if (host.proc.exitCode === null) host.proc.kill('SIGKILL');
    gate.close();
    silent.close();
  }
});

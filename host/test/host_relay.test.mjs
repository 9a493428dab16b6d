// The real host against a real mosquitto: subscribing over ws and wss, storing each object
// once whatever the number of brokers, persistent sessions, reconnecting, resubscribing,
// answering hellos and saying goodbye.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startMosquitto, startHost, sealHex, openHex, topicOf, waitFor, sleep } from './harness/host-harness.mjs';

const A = 'abcdefghijklmnop';
const B = 'ponmlkjihgfedcba';
const OLD = 'oldoldoldoldoldold';
let broker;

before(async () => {
  broker = await startMosquitto();
  process.env.SSL_CERT_FILE = broker.caFile;
});
after(async () => broker?.stop());

const msg = (mid, text, extra = {}) => ({ t: 'msg', mid, from: 'b3RoZXIx', name: 'Ann', text, ts: Date.now(), ...extra });
const pub = (secret, obj, qos = 1) => broker.publish(topicOf(secret), Buffer.from(sealHex(secret, obj), 'hex'), qos);
const seq = async (host) => (await host.api('poll', {})).json().seq;
const notifications = (host) => host.stubs.calls().filter((c) => c.includes('Notify'));

test('three brokers (ws, ws, wss) deliver one object: stored and notified once', async () => {
  const host = await startHost({ brokers: [broker.urls.ws, broker.urls.ws2, broker.urls.wss],
    chats: [{ secret: A, name: 'Family' }], env: { SSL_CERT_FILE: broker.caFile } });
  try {
    // No page polls, so the host notifies; the first poll below would make it a page that polls.
    const sub = await broker.subscribe(topicOf(A));
    await waitFor(() => openHex(A, sub.lines).filter((o) => o.t === 'hello').length >= 1, { what: 'the host to subscribe and say hello', limit: 20000 });
    sub.stop();
    pub(A, msg('AAAAAAAAAAA1', 'hi <b>all</b>'));
    await waitFor(() => notifications(host).length >= 1, { what: 'a notification' });
    await sleep(500);
    assert.equal(notifications(host).length, 1);
    assert.match(notifications(host)[0], /Ann/);
    assert.equal(await seq(host), 1);
    const inbox = JSON.parse((await host.api('inbox', {})).text);
    assert.equal(inbox.length, 1);
    assert.equal(inbox[0].o.text, 'hi <b>all</b>');
    // The same message replayed later (e.g. a catch-up answer) is not stored again.
    pub(A, msg('AAAAAAAAAAA1', 'hi <b>all</b>', { rp: 1 }));
    await sleep(500);
    assert.equal(await seq(host), 1);
  } finally {
    await host.quit();
  }
});

test('a QoS 1 message published while the host was away arrives after it returns', async () => {
  const first = await startHost({ brokers: [broker.urls.ws], chats: [{ secret: A, name: 'Family' }] });
  try {
    const sub = await broker.subscribe(topicOf(A));
    await waitFor(() => sub.lines.length > 0, { what: 'the first hello', limit: 20000 });
    sub.stop();
  } finally {
    assert.equal(await first.quit(), 0);
  }
  pub(A, msg('AAAAAAAAAAA2', 'while you were away'));
  const again = await startHost({ dir: first.dir, brokers: [broker.urls.ws] });
  try {
    await waitFor(async () => (await seq(again)) === 1, { what: 'the held message' });
    const inbox = JSON.parse((await again.api('inbox', {})).text);
    assert.equal(inbox[0].o.text, 'while you were away');
  } finally {
    await again.quit();
  }
});

test('a restarted broker is reconnected and nothing is stored twice', async () => {
  const host = await startHost({ brokers: [broker.urls.ws], chats: [{ secret: A, name: 'Family' }] });
  try {
    const sub = await broker.subscribe(topicOf(A));
    await waitFor(() => sub.lines.length > 0, { what: 'the host online', limit: 20000 });
    sub.stop();
    pub(A, msg('AAAAAAAAAAA3', 'before'));
    await waitFor(async () => (await seq(host)) === 1, { what: 'the first message' });
    await broker.kill();
    await sleep(500);
    await broker.start();
    // The retry delay starts at 3 s; the persistent session comes back with the same client id.
    await waitFor(async () => (await host.api('diag')).text.includes(`relay ${broker.urls.ws}: `), { what: 'the log line' });
    // The restarted broker kept no session: publish until the host has subscribed again.
    await waitFor(async () => {
      pub(A, msg('AAAAAAAAAAA4', 'after'));
      return (await seq(host)) === 2;
    }, { what: 'the message after the restart', limit: 20000, every: 1000 });
    pub(A, msg('AAAAAAAAAAA3', 'before'));
    pub(A, msg('AAAAAAAAAAA4', 'after'));
    await sleep(800);
    assert.equal(await seq(host), 2, 'copies after the reconnect are not stored again');
  } finally {
    await host.quit();
  }
});

test('a chat added while connected is subscribed with a clean reconnect and no log line', { timeout: 90000 }, async () => {
  const host = await startHost({ brokers: [broker.urls.ws], chats: [{ secret: A, name: 'Family' }] });
  try {
    const sub = await broker.subscribe(topicOf(A));
    await waitFor(() => sub.lines.length > 0, { what: 'the host online', limit: 20000 });
    sub.stop();
    const chats = [{ secret: A, name: 'Family', mv: 0, legacy: false }, { secret: B, name: 'Work', mv: 0, legacy: false }];
    await host.api('poll', { visible: false, meId: 'aG9zdE1l', meName: 'Host User', chats });
    assert.deepEqual(host.config().chats.map((c) => c.secret), [A, B]);
    // Within the 25 s keep-alive check plus the 3 s retry delay the new topic is subscribed.
    await waitFor(async () => {
      pub(B, msg(`BBBBBBBBBB${Math.floor(Math.random() * 90 + 10)}`, 'in the new chat'));
      return (await seq(host)) >= 1;
    }, { what: 'the new chat to be subscribed', limit: 45000, every: 2000 });
    assert.doesNotMatch((await host.api('diag')).text, /relay /);
  } finally {
    await host.quit();
  }
});

test('presence: one re:true answer to another member, no answer to itself, bye on quit except legacy rooms', async () => {
  const host = await startHost({ brokers: [broker.urls.ws],
    chats: [{ secret: A, name: 'Family' }, { secret: OLD, name: 'Old', legacy: true }] });
  let subA, subOld;
  try {
    subA = await broker.subscribe(topicOf(A));
    subOld = await broker.subscribe(topicOf(OLD));
    await waitFor(() => openHex(A, subA.lines).some((o) => o.t === 'hello' && !o.re), { what: "the host's own hello", limit: 20000 });
    await sleep(3500);  // one answer per room per 3 s: let the window of the first hello pass
    const before = openHex(A, subA.lines).length;
    // The host hears its own hello back from the broker: never answered (no growth beyond hellos of its own).
    pub(A, { t: 'hello', id: 'b3RoZXIx', name: 'Ann', color: '#e17076', re: false, ek: '', ph: '', mv: 0 }, 0);
    await waitFor(() => openHex(A, subA.lines).some((o) => o.t === 'hello' && o.re === true), { what: 'the answer' });
    await sleep(1000);
    const answers = openHex(A, subA.lines).filter((o) => o.t === 'hello' && o.re === true);
    assert.equal(answers.length, 1);
    assert.equal(answers[0].id, 'aG9zdE1l');
    assert.equal(answers[0].name, 'Host User');
    assert.ok(openHex(A, subA.lines).length >= before + 1);
    assert.equal(await host.quit(), 0);
    await waitFor(() => openHex(A, subA.lines).some((o) => o.t === 'bye' && o.id === 'aG9zdE1l'), { what: 'bye on the chat' });
    assert.equal(openHex(OLD, subOld.lines).length, 0, 'nothing on a legacy room');
  } finally {
    subA?.stop();
    subOld?.stop();
    await host.quit();
  }
});

// The real host against a real mosquitto: a backlog of a thousand messages on two chats, with no
// page open, gives a handful of desktop notifications that together account for every message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import mqttPacket from 'mqtt-packet';
import { startMosquitto, startHost, openHex, topicOf, waitFor, wiretool } from './harness/host-harness.mjs';

const A = 'abcdefghijklmnop';
const B = 'ponmlkjihgfedcba';
let broker;

before(async () => { broker = await startMosquitto(); });
after(async () => broker?.stop());

// Seals many objects of one chat with the host's own wire code, in one run of the tool.
function sealAll(secret, objects) {
  const out = execFileSync(wiretool, ['seal-lines', secret], { input: objects.map((o) => JSON.stringify(o)).join('\n') + '\n' });
  return out.toString().split('\n').filter(Boolean).map((hex) => Buffer.from(hex, 'hex'));
}

// Publishes every [topic, payload] at QoS 0 over one plain MQTT connection, as fast as the broker
// takes them: the burst a reconnect after an hour offline delivers.
async function publishBurst(messages) {
  const sock = net.connect(broker.ports.mqtt, '127.0.0.1');
  await new Promise((resolve, reject) => { sock.once('connect', resolve); sock.once('error', reject); });
  const connack = new Promise((resolve) => sock.once('data', resolve));
  sock.write(mqttPacket.generate({ cmd: 'connect', protocolVersion: 4, clean: true, keepalive: 60, clientId: 'vq-backlog' }));
  await connack;
  for (const [topic, payload] of messages) sock.write(mqttPacket.generate({ cmd: 'publish', topic, payload, qos: 0 }));
  await new Promise((resolve) => sock.end(mqttPacket.generate({ cmd: 'disconnect' }), resolve));
}

// Every Notify call the host made through the stubbed gdbus: its title and text.
const balloons = (host) => host.stubs.calls()
  .filter((c) => c.startsWith('gdbus') && c.includes('Notifications.Notify'))
  .map((c) => {
    const args = [...c.matchAll(/ \[([^\]]*)\]/g)].map((m) => m[1]);
    const at = args.indexOf('"Velquin"');  // app name, replaced id, icon, title, text follow
    return { title: JSON.parse(args[at + 3]), text: JSON.parse(args[at + 4]) };
  });

test('a thousand messages on two chats with no page open give a handful of balloons', { timeout: 120000 }, async (t) => {
  const host = await startHost({ brokers: [broker.urls.ws], chats: [{ secret: A, name: 'Family' }, { secret: B, name: 'Work' }] });
  try {
    // Once the host says hello on both chats it has subscribed to them.
    const subs = [await broker.subscribe(topicOf(A)), await broker.subscribe(topicOf(B))];
    await waitFor(() => openHex(A, subs[0].lines).some((o) => o.t === 'hello') && openHex(B, subs[1].lines).some((o) => o.t === 'hello'),
      { what: 'the host to subscribe', limit: 30000 });
    subs.forEach((s) => s.stop());

    const perChat = 500;
    const make = (chat) => Array.from({ length: perChat }, (_, i) =>
      ({ t: 'msg', mid: `${chat}${String(i).padStart(8, '0')}`, from: 'b3RoZXIx', name: 'Ann', text: `${chat} number ${i}`, ts: Date.now() }));
    const frames = { [A]: sealAll(A, make('fam')), [B]: sealAll(B, make('wrk')) };
    const topics = { [A]: topicOf(A), [B]: topicOf(B) };
    const burst = [];
    for (let i = 0; i < perChat; i++) burst.push([topics[A], frames[A][i]], [topics[B], frames[B][i]]);
    await publishBurst(burst);

    // Polled without "visible": the page does not count as in front, the host keeps notifying.
    await waitFor(async () => (await host.api('poll', {})).json().seq === 2 * perChat, { what: 'every message stored', limit: 60000 });
    // The held balloons come out when each chat's window ends; then nothing more is held.
    const settled = await waitFor(async () => {
      const shown = balloons(host);
      const count = (title) => shown.filter((b) => b.title === title)
        .reduce((n, b) => n + 1 + Number((b.text.match(/ \+(\d+) more$/) || [0, 0])[1]), 0);
      return count('Family') === perChat && count('Work') === perChat && shown;
    }, { what: 'balloons that account for every message', limit: 30000, every: 250 });

    t.diagnostic(`${settled.length} balloons: ${settled.map((b) => `${b.title}: ${b.text}`).join(' | ')}`);
    assert.ok(settled.length <= 12, `a handful of balloons, not one per message: ${settled.length}`);
    for (const [title, chat] of [['Family', 'fam'], ['Work', 'wrk']]) {
      const last = settled.filter((b) => b.title === title).at(-1);
      assert.match(last.text, new RegExp(`^Ann: ${chat} number ${perChat - 1}( \\+\\d+ more)?$`), 'the last one names the newest message');
    }
    const processes = host.stubs.calls().filter((c) => c.startsWith('gdbus') || c.startsWith('notify-send')).length;
    assert.ok(processes <= settled.length + 3, `desktop commands started: ${processes}`);
  } finally {
    await host.quit();
  }
});

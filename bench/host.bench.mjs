// The host's intake and idle cost, against a real mosquitto on loopback.
//   node bench/host.bench.mjs [messages=20000]     (VQ_BENCH_TRACE=1 prints the drains as they go)
//
// 1. Drain: the host subscribes (a kept session), quits; the messages are published at QoS 1
//    while it is away and wait in the broker; then the host starts again with no page open and
//    drains them. Timed from its start until its inbox holds the last message (looked at every
//    200 ms through /api/inbox, which does not count as a page), against a bare WebSocket MQTT
//    subscriber with a kept session that only acknowledges, timed from its start to the last
//    message. Reported: both rates and their ratio (host / bare; goal ≥ 1).
// 2. Idle: 50 chats on 3 brokers, no page: resident memory and CPU over 30 s. Then the same
//    with a page's poll every 1.5 s, as the page does.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { connect } from 'node:net';
import mqttPacket from 'mqtt-packet';
import WebSocket from 'ws';
import { startHost, tempDir, freePort, waitFor, sleep, topicOf, wiretool } from '../host/test/harness/host-harness.mjs';

const COUNT = Number(process.argv[2]) || 20000;
const SECRET = 'benchbenchbench1';
const TOPIC = topicOf(SECRET);

async function startBroker() {
  const dir = tempDir('vq-bench-mosq-');
  const ports = { mqtt: await freePort(), ws: await freePort() };
  writeFileSync(join(dir, 'm.conf'), [
    'persistence false', 'allow_anonymous true', 'max_queued_messages 0', 'max_queued_bytes 0',     `listener ${ports.mqtt} 127.0.0.1`, 'protocol mqtt', `listener ${ports.ws} 127.0.0.1`, 'protocol websockets', '',
  ].join('\n'));
  const proc = spawn('mosquitto', ['-c', join(dir, 'm.conf')], { stdio: 'ignore' });
  await sleep(500);
  return { ports, url: `ws://127.0.0.1:${ports.ws}/mqtt`, stop: () => proc.kill('SIGKILL') };
}

// A plain MQTT client over TCP: publishes, and watches $SYS.
async function tcpClient(port, id) {
  const sock = connect(port, '127.0.0.1');
  const parser = mqttPacket.parser();
  const handlers = [];
  parser.on('packet', (p) => handlers.forEach((h) => h(p)));
  sock.on('data', (d) => parser.parse(d));
  const send = (p) => sock.write(mqttPacket.generate(p));
  send({ cmd: 'connect', clientId: id, clean: true, keepalive: 60, protocolVersion: 4 });
  return { send, on: (h) => handlers.push(h), end: () => sock.destroy() };
}

async function publishAll(port, payloads) {
  const c = await tcpClient(port, 'bench-pub');
  let acked = 0;
  c.on((p) => { if (p.cmd === 'puback') acked++; });
  payloads.forEach((payload, i) => c.send({ cmd: 'publish', topic: TOPIC, payload, qos: 1, messageId: (i % 65000) + 1 }));
  await waitFor(() => { if (process.env.VQ_BENCH_TRACE) console.error('acked', acked); return acked >= payloads.length; }, { limit: 120000, what: 'the publications' });
  c.end();
}

function frames(n) {
  const lines = [];
  for (let i = 0; i < n; i++) lines.push(JSON.stringify({ t: 'msg', mid: `B${String(i).padStart(11, '0')}`, from: 'b3RoZXIx', name: 'Ann', text: `message ${i}`, ts: Date.now() }));
  const hex = execFileSync(wiretool, ['seal-lines', SECRET], { input: lines.join('\n') + '\n', maxBuffer: 1 << 28 }).toString().trim().split('\n');
  return hex.map((h) => Buffer.from(h, 'hex'));
}

// A bare subscriber over WebSocket that only acknowledges: the floor the host is held against.
function bareSession(url, onPublish) {
  return new Promise((resolve) => {
    const ws = new WebSocket(url, 'mqtt');
    const parser = mqttPacket.parser();
    const send = (p) => ws.send(mqttPacket.generate(p));
    parser.on('packet', (p) => {
      if (p.cmd === 'connack') send({ cmd: 'subscribe', messageId: 1, subscriptions: [{ topic: TOPIC, qos: 1 }] });
      if (p.cmd === 'suback') resolve(ws);
      if (p.cmd === 'publish') {
        if (p.qos === 1) send({ cmd: 'puback', messageId: p.messageId });
        onPublish?.();
      }
    });
    ws.on('message', (d) => parser.parse(d));
    ws.on('open', () => send({ cmd: 'connect', clientId: 'bench-bare', clean: false, keepalive: 60, protocolVersion: 4 }));
  });
}

async function drainBare(broker, payloads) {
  (await bareSession(broker.url)).close();
  await publishAll(broker.ports.mqtt, payloads);
  let got = 0;
  const t0 = performance.now();
  const ws = await bareSession(broker.url, () => got++);
  await waitFor(() => { if (process.env.VQ_BENCH_TRACE) console.error('bare', got); return got >= payloads.length; }, { limit: 600000, every: 5, what: 'the bare drain' });
  const ms = performance.now() - t0;
  ws.close();
  return { ms, got };
}

async function drainHost(broker, payloads) {
  const dir = tempDir('vq-bench-host-');
  const chats = [{ secret: SECRET, name: 'Bench' }];
  let host = await startHost({ dir, brokers: [broker.url], chats });
  await sleep(1500); // subscribed, session kept by the broker
  await host.quit();
  await publishAll(broker.ports.mqtt, payloads);
  const t0 = performance.now();
  host = await startHost({ dir, brokers: [broker.url], chats });
  const last = `message ${payloads.length - 1}`;
  await waitFor(async () => { const items = (await host.api('inbox', {})).json(); if (process.env.VQ_BENCH_TRACE) console.error(items.length, items.at(-1)?.o?.text); return items.at(-1)?.o?.text === last; },
    { limit: 600000, every: 200, what: 'the host drain' });
  const ms = performance.now() - t0;
  const seq = (await host.api('poll', {})).json().seq;
  const rss = residentKb(host.proc.pid);
  await host.quit();
  return { ms, seq, rss };
}

const residentKb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const cpuTicks = (pid) => { const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' '); return Number(f[11]) + Number(f[12]); };

async function idle(brokers, polling) {
  const chats = Array.from({ length: 50 }, (_, i) => ({ secret: `idlechat${String(i).padStart(8, '0')}`, name: `Chat ${i}` }));
  const host = await startHost({ brokers: brokers.map((b) => b.url), chats });
  await sleep(5000);
  let stop = false;
  const poller = (async () => { while (polling && !stop) { await host.api('poll', { visible: true }); await sleep(1500); } })();
  const c0 = cpuTicks(host.proc.pid), t0 = performance.now();
  await sleep(30000);
  const cpu = ((cpuTicks(host.proc.pid) - c0) / 100) / ((performance.now() - t0) / 1000) * 100;
  const rss = residentKb(host.proc.pid);
  stop = true;
  await poller;
  await host.quit();
  return { cpu, rss };
}

const payloads = frames(COUNT);
const b1 = await startBroker();
const bare = await drainBare(b1, payloads);
b1.stop();
const b2 = await startBroker();
const host = await drainHost(b2, payloads);
b2.stop();
const rate = (r) => Math.round(COUNT / (r.ms / 1000));
console.log(`drain of ${COUNT} queued QoS 1 messages:`);
console.log(`  bare subscriber ${Math.round(bare.ms)} ms (${rate(bare)}/s, ${bare.got} received)`);
console.log(`  host            ${Math.round(host.ms)} ms (${rate(host)}/s, ${host.seq} stored), resident ${Math.round(host.rss / 1024 * 10) / 10} MB`);
console.log(`  ratio host/bare ${(rate(host) / rate(bare)).toFixed(2)} (goal ≥ 1)`);
const brokers = [await startBroker(), await startBroker(), await startBroker()];
const quiet = await idle(brokers, false);
const polled = await idle(brokers, true);
brokers.forEach((b) => b.stop());
console.log(`idle, 50 chats on 3 brokers, no page: ${(quiet.rss / 1024).toFixed(1)} MB resident, ${quiet.cpu.toFixed(2)} % CPU`);
console.log(`idle, with a page polling every 1.5 s: ${(polled.rss / 1024).toFixed(1)} MB resident, ${polled.cpu.toFixed(2)} % CPU (goal ≤ 0.15 %)`);

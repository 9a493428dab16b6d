// A real Aedes MQTT broker with a WebSocket listener on 127.0.0.1 and a free port: the
// local run's brokers and the tests' brokers. What the broker writes in one turn goes out
// as one WebSocket message, as public brokers send it; Aedes' own WebSocket stream sends
// every piece of a packet (header, topic, payload) as a message of its own, which costs the
// page several socket events per packet.
import { createServer } from 'node:http';
import { Duplex } from 'node:stream';
import { Aedes } from 'aedes';
import { WebSocketServer } from 'ws';

/** A duplex stream over a WebSocket that sends what is written in one turn as one message. */
function packetStream(ws) {
  let pending = [];
  const flush = () => {
    const data = pending.length === 1 ? pending[0] : Buffer.concat(pending);
    pending = [];
    if (ws.readyState === ws.OPEN) ws.send(data);
  };
  const stream = new Duplex({
    read() {},
    write(chunk, enc, done) {
      if (!pending.length) process.nextTick(flush);
      pending.push(chunk);
      done();
    },
    final(done) {
      ws.close();
      done();
    },
    destroy(err, done) {
      ws.terminate();
      done(err);
    },
  });
  ws.on('message', (data) => stream.push(data));
  ws.on('close', () => stream.push(null));
  ws.on('error', (e) => stream.destroy(e));
  return stream;
}

/**
 * Starts a broker. Returns { broker, url, port, dropClient(id), waitClient(id, present), restart(), close() }.
 * `setup(broker)` may install handlers (authenticate, authorizeSubscribe, …) before the
 * listener opens.
 */
export async function startBroker(setup) {
  let broker = await Aedes.createBroker();
  if (setup) setup(broker);
  const http = createServer();
  const sockets = new Set();
  http.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  // "mqtt" is the only subprotocol the clients ask for
  const wss = new WebSocketServer({ server: http, handleProtocols: (protocols) => (protocols.has('mqtt') ? 'mqtt' : false) });
  wss.on('connection', (ws, req) => broker.handle(packetStream(ws), req));
  await new Promise((resolve, reject) => {
    http.once('error', reject);
    http.listen(0, '127.0.0.1', resolve);
  });
  const { port } = http.address();
  return {
    get broker() {
      return broker;
    },
    port,
    url: `ws://127.0.0.1:${port}/mqtt`,
    /** Closes the broker's side of a client's connection (no DISCONNECT from the client). */
    dropClient(id) {
      const c = broker.clients[id];
      if (!c) throw new Error('no such client: ' + id);
      c.conn.destroy();
    },
    /** Waits until the broker has registered (or unregistered) client `id`. */
    waitClient(id, present = true) {
      return new Promise((resolve) => {
        if (!!broker.clients[id] === present) return resolve();
        const ev = present ? 'client' : 'clientDisconnect';
        const on = (c) => {
          if (c.id !== id) return;
          broker.removeListener(ev, on);
          resolve();
        };
        broker.on(ev, on);
      });
    },
    /** A broker that went down and came back on the same port: every session and subscription lost. */
    async restart() {
      for (const s of sockets) s.destroy();
      const old = broker;
      await new Promise((r) => old.close(() => r()));
      broker = await Aedes.createBroker();
      if (setup) setup(broker);
    },
    async close() {
      for (const s of sockets) s.destroy();
      wss.close();
      await new Promise((r) => http.close(() => r()));
      await new Promise((r) => broker.close(() => r()));
    },
  };
}

// A real Aedes MQTT broker with a WebSocket listener on 127.0.0.1 and a free port,
// for tests. No side effects on import.
import { Aedes } from 'aedes';
import { createServer } from 'aedes-server-factory';

/**
 * Starts a broker. Returns { broker, url, port, dropClient(id), close() }.
 * `setup(broker)` may install handlers (authenticate, authorizeSubscribe, …)
 * before the listener opens.
 */
export async function startBroker(setup) {
  const broker = await Aedes.createBroker();
  if (setup) setup(broker);
  const server = createServer(broker, { ws: true });
  const sockets = new Set();
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    broker,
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
    async close() {
      for (const s of sockets) s.destroy();
      await new Promise((r) => server.close(() => r()));
      await new Promise((r) => broker.close(() => r()));
    },
  };
}

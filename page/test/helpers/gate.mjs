// A TCP gate in front of a broker on loopback, so a test can take one device's links down,
// cut them, or black-hole them (the socket stays open but nothing passes either way, as
// with a half-open connection), without touching the broker or the other devices.
import { createServer, connect } from 'node:net';

/** Starts a gate to 127.0.0.1:port. Returns { url, port, up(), down(), blackhole(), cut(), close() }. */
export async function startGate(targetPort, path = '/mqtt') {
  let mode = 'up';
  const pairs = new Set();
  const server = createServer((client) => {
    if (mode !== 'up') {
      client.destroy();
      return;
    }
    const upstream = connect(targetPort, '127.0.0.1');
    const pair = { client, upstream };
    pairs.add(pair);
    const pass = (from, to) =>
      from.on('data', (d) => {
        if (!pair.holed) to.write(d);
      });
    pass(client, upstream);
    pass(upstream, client);
    const end = () => {
      pairs.delete(pair);
      client.destroy();
      upstream.destroy();
    };
    client.on('close', end).on('error', end);
    upstream.on('close', end).on('error', end);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const cut = () => {
    for (const p of [...pairs]) {
      p.client.destroy();
      p.upstream.destroy();
    }
  };
  return {
    port,
    url: `ws://127.0.0.1:${port}${path}`,
    /** New links pass again. */
    up() {
      mode = 'up';
    },
    /** Open links are cut and new ones refused. */
    down() {
      mode = 'down';
      cut();
    },
    /** Open links stay open but carry nothing more; new ones are refused. */
    blackhole() {
      mode = 'down';
      for (const p of pairs) p.holed = true;
    },
    /** Open links are cut; new ones pass (or not) as before. */
    cut,
    get open() {
      return pairs.size;
    },
    close() {
      cut();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

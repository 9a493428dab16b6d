// A stand-in for the desktop host's loopback API, for pages served by a test's own server:
// the token checked as the host checks it, the poll and inbox empty, and each page command
// ("/api/c", a JSON body { c, d }) answered by the test.
const BASE_ANSWERS = { au: '1', sv: '1', ab: '{"version":"9.9"}' };

/**
 * A request handler for servePage's `handle`: true when it took the request.
 * answer(c, d) gives a command's reply text, or undefined for the usual answer ("" when none).
 */
export function desktopApi(token, answer = () => undefined) {
  return (req, res) => {
    if (!req.url.startsWith('/api/')) return false;
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      if (req.headers['x-vq-token'] !== token && !req.url.startsWith('/api/bye')) return res.writeHead(403).end();
      const send = (text, type = 'text/plain') => res.writeHead(200, { 'content-type': type }).end(text);
      if (req.url.startsWith('/api/poll')) return send('{"seq":0,"act":""}', 'application/json');
      if (req.url.startsWith('/api/inbox')) return send('[]', 'application/json');
      if (!req.url.startsWith('/api/c')) return send('');
      const { c, d } = JSON.parse(body);
      send(answer(c, d) ?? BASE_ANSWERS[c] ?? '');
    });
    return true;
  };
}

// Whether the page's address lets it work: browsers give encryption, the camera and the
// microphone only to secure contexts, and loopback addresses count as secure, so the desktop
// host's http://127.0.0.1 page is as good as an https one. Pure: no DOM.

/** Loopback host names as `location.hostname` gives them: localhost (and its subdomains), 127.0.0.0/8, [::1]. */
export function isLoopback(hostname) {
  const h = String(hostname || '').toLowerCase().replace(/\.$/, '');
  if (h === 'localhost' || h.endsWith('.localhost')) return true;
  if (h === '[::1]' || h === '::1') return true;
  const m = /^127\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(h);
  return !!m && m.slice(1).every((n) => Number(n) <= 255);
}

/** Good inside an app shell, on https, or on a loopback address. */
export function pageAddressOk({ protocol, hostname }, inApp) {
  return !!inApp || protocol === 'https:' || (protocol === 'http:' && isLoopback(hostname));
}

// What the address bar's text means (an address to open, words to search, or something refused),
// and the one check every address passes before the view loads it: only http and https, read by
// the browser's own URL parser. No DOM here: `node --test` imports this file.
import { searchUrl } from './engines.js';

export const ADDRESS_MAX = 4096;

// Schemes refused even where the text could otherwise pass for a search or a host and port.
const REFUSED = new Set([
  'javascript', 'vbscript', 'data', 'file', 'blob', 'about', 'filesystem', 'view-source', 'chrome',
  'chrome-extension', 'edge', 'intent', 'content', 'mailto', 'tel', 'sms', 'ftp', 'ws', 'wss',
]);

const SCHEME_RE = /^([a-z][a-z0-9+.-]*):/i;
// The URL parser drops tabs and line breaks anywhere and control characters and blanks at both
// ends; the scheme is judged on the text the parser will see, so "java\nscript:" is still refused.
const EDGE_RE = /^[\u0000-\u0020\u00a0\u3000\ufeff]+|[\u0000-\u0020\u00a0\u3000\ufeff]+$/g;
const HOST_PORT_RE = /^(\[[0-9a-f:.]+\]|[^\s/?#:@[\]]+)(:\d{1,5})?([/?#].*)?$/i;
const IPV4_RE = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
const LABEL_RE = /^[a-z0-9\u00a1-\uffff](?:[a-z0-9\u00a1-\uffff-]*[a-z0-9\u00a1-\uffff])?$/i;
const TLD_RE = /^(?:[a-z\u00a1-\uffff]{2,63}|xn--[a-z0-9-]{2,59})$/i;

/**
 * The address as a clean http(s) URL text, or null for anything else. A user name or password
 * in front of the host ("https://bank.example@other.example") is dropped: it only serves to
 * make an address look like another one.
 */
export function webUrl(text) {
  if (typeof text !== 'string' || !text || text.length > ADDRESS_MAX) return null;
  let u;
  try {
    u = new URL(text);
  } catch {
    return null;
  }
  if ((u.protocol !== 'http:' && u.protocol !== 'https:') || !u.hostname) return null;
  u.username = '';
  u.password = '';
  return u.href.length > ADDRESS_MAX ? null : u.href;
}

const isIpv4 = (host) => {
  const m = IPV4_RE.exec(host);
  return !!m && m.slice(1).every((n) => Number(n) <= 255);
};

/** Whether the host names this machine or the local network, where https is rarely served. */
export function isLocalHost(host) {
  const hn = String(host || '').toLowerCase().replace(/^\[|\]$/g, '');
  if (hn === 'localhost' || hn.endsWith('.localhost') || hn.endsWith('.local') || hn === '::1') return true;
  if (!isIpv4(hn)) return false;
  const [a, b] = hn.split('.').map(Number);
  return a === 127 || a === 10 || (a === 192 && b === 168) || (a === 172 && b >= 16 && b <= 31) || (a === 169 && b === 254);
}

/** The host of a text typed without a scheme when it looks like an address, else null. */
function typedHost(text) {
  const m = HOST_PORT_RE.exec(text);
  if (!m) return null;
  const host = m[1];
  if (host.startsWith('[') || isIpv4(host) || /^localhost$/i.test(host)) return host;
  const labels = host.replace(/\.$/, '').split('.');
  if (labels.length < 2 || !labels.every((l) => LABEL_RE.test(l))) return null;
  return TLD_RE.test(labels[labels.length - 1]) ? host : null;
}

/**
 * What the text means: { kind: 'url', url } to open, { kind: 'search', url, words } for the
 * engine's results, { kind: 'empty' }, or { kind: 'error', reason } with reason 'scheme' (not a web
 * address), 'long' or 'bad' (a web address that does not parse). Every url given is http(s).
 */
export function decideAddress(input, engine) {
  const raw = typeof input === 'string' ? input : '';
  const text = raw.replace(/[\t\n\r]/g, '').replace(EDGE_RE, '');
  if (!text) return { kind: 'empty' };
  if (text.length > ADDRESS_MAX) return { kind: 'error', reason: 'long' };
  const spaced = /\s/.test(text);
  const scheme = SCHEME_RE.exec(text);
  if (scheme) {
    const name = scheme[1].toLowerCase();
    if (name === 'http' || name === 'https') {
      const url = webUrl(text);
      return url ? { kind: 'url', url } : { kind: 'error', reason: 'bad' };
    }
    if (REFUSED.has(name)) return { kind: 'error', reason: 'scheme' };
    // "example.com:8080" and "localhost:3000" read as a scheme to the parser but are a host and port;
    // anything else with a colon and no blank ("magnet:?xt=…") is another kind of address.
    const hostPort = /^\d{1,5}(?:[/?#]|$)/.test(text.slice(scheme[0].length));
    if (!hostPort && !spaced) return { kind: 'error', reason: 'scheme' };
  }
  if (!spaced) {
    const host = typedHost(text);
    if (host) {
      const url = webUrl((isLocalHost(host) ? 'http://' : 'https://') + text);
      if (url) return { kind: 'url', url };
    }
  }
  const words = raw.replace(/\s+/g, ' ').trim();
  const url = webUrl(searchUrl(engine, words));
  return url ? { kind: 'search', url, words } : { kind: 'error', reason: 'bad' };
}

/** The line the view shows for a refused text. */
export function refusalText(reason) {
  if (reason === 'scheme') return 'Only web addresses (http and https) can be opened here';
  if (reason === 'long') return 'That address is too long';
  return 'That address cannot be opened';
}

/**
 * The sandbox of the frame that shows a page. Never top navigation, so a page cannot take over
 * the app. A page from the app's own origin gets no same-origin right: with scripts too it could
 * lift its own sandbox and read the app's stored chats.
 */
export function sandboxFor(url, pageOrigin) {
  let origin = null;
  try {
    origin = new URL(url).origin;
  } catch {
    // no origin: treated as foreign, and the caller never loads it anyway
  }
  const same = !!origin && origin !== 'null' && origin === pageOrigin;
  return same ? 'allow-scripts allow-forms allow-popups' : 'allow-scripts allow-forms allow-popups allow-same-origin';
}

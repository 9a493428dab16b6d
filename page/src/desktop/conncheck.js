// The connection check: can this page encrypt, does it have its libraries, is each chat
// online, and which relay servers answer from this network right now.
import { h } from '../core/dom.js';
import { BROKERS } from '../core/constants.js';
import { IN_APP } from '../core/env.js';
import { b64u, rnd } from '../core/bytes.js';
import { clip } from '../core/format.js';
import { chats, rooms } from '../core/state.js';
import { hooks } from '../core/hooks.js';
import { btn, closeModal, onModalClose, openModal } from '../core/ui.js';
import { pageAddressOk } from '../diag/page-address.js';
import { loadJsQR } from '../app/dialogs/jsqr-load.js';
import { checkLine, pendingLine } from './rows.js';

const CONNECT_LIMIT_MS = 8000;
const NO_ANSWER_MS = 10000;

// The stoppers of the broker tests still running; a closed check ends them instead of
// leaving its connections to time out.
const running = new Set();
let closerSet = false;

function pageLines() {
  const file = location.protocol === 'file:';
  const where = file ? '(opened from a file)' : location.protocol + '//' + location.host;
  const pageOk = pageAddressOk(location, IN_APP);
  const secure = !!(window.isSecureContext && window.crypto && window.crypto.subtle);
  const lib = window.mqtt && typeof window.mqtt.connect === 'function';
  const qr = typeof window.QRCode === 'function' || (window.QRCode && typeof window.QRCode === 'object');
  const rtc = typeof window.RTCPeerConnection === 'function';
  return [
    checkLine(pageOk, 'Page address', where),
    checkLine(secure, 'Secure page (needed for encryption)'),
    checkLine(lib, 'Connection library loaded'),
    checkLine(!!qr, 'QR library loaded'),
    checkLine(rtc, 'Audio and HD video calls supported (WebRTC)'),
    readerLine(),
  ];
}

// Without a built-in detector the reader is fetched on first use: the check fetches it now,
// so the mark tells whether reading a code would work rather than whether it was used yet.
function readerLine() {
  if (typeof window.BarcodeDetector === 'function') return checkLine(true, 'QR image reader loaded', 'built into the browser');
  if (typeof window.jsQR === 'function') return checkLine(true, 'QR image reader loaded');
  const line = pendingLine('QR image reader loaded');
  loadJsQR({ retry: true })
    .then((fn) => line.done(!!fn, fn ? '' : 'could not be loaded'))
    .catch(() => line.done(false, 'could not be loaded'));
  return line.el;
}

function chatLines() {
  const out = [];
  for (const chat of chats) {
    const room = chat && rooms.get(chat.secret);
    if (!room) continue;
    let sub = room.status;
    if (room.lastError) sub += ', error: ' + room.lastError;
    const ready = room.clients.filter((c) => c.ready && c.connected).length;
    sub += ', servers ready: ' + ready + '/' + room.clients.length;
    sub += ', others online: ' + room.onlineOthers().length;
    out.push(checkLine(room.status === 'online', 'Chat “' + String(chat.name || '') + '”', sub));
  }
  return out;
}

// One throw-away connection per broker, no reconnecting; settles exactly once.
function testBroker(url, line, settled) {
  const t0 = performance.now();
  let client = null;
  let over = false;
  const finish = (ok, detail) => {
    if (over) return;
    over = true;
    clearTimeout(timer);
    running.delete(stop);
    line.done(ok, detail);
    settled();
    try {
      if (client) client.end(true);
    } catch {
      // already gone
    }
  };
  const stop = () => finish(false, 'closed');
  const timer = setTimeout(() => finish(false, 'no answer in 10 s'), NO_ANSWER_MS);
  running.add(stop);
  try {
    client = window.mqtt.connect(url, {
      clientId: 'vq-test-' + b64u(rnd(6)),
      reconnectPeriod: 0,
      connectTimeout: CONNECT_LIMIT_MS,
      clean: true,
    });
    client.on('connect', () => finish(true, Math.round(performance.now() - t0) + ' ms'));
    client.on('error', (e) => finish(false, clip((e && e.message) || 'error', 40)));
    client.on('close', () => finish(false, 'closed'));
  } catch (e) {
    finish(false, clip((e && e.message) || 'error', 40));
  }
}

export function connModal() {
  const lib = window.mqtt && typeof window.mqtt.connect === 'function';
  const servers = h('div', { class: 'dk-checks' });
  if (!closerSet) {
    closerSet = true;
    onModalClose(() => {
      for (const stop of [...running]) stop();
    });
  }
  const title = h('h3', { class: 'dk-sec-title', text: lib ? 'Testing each relay server…' : 'Relay servers' });
  const body = h('div', { class: 'dk-conn' }, h('div', { class: 'dk-checks' }, pageLines(), chatLines()), title, servers);
  if (!lib) {
    servers.append(h('p', { class: 'dk-note', text: 'Cannot test servers because the library did not load.' }));
  } else {
    // The heading says "Testing" only while a test still runs.
    let left = BROKERS.length;
    const settled = () => {
      if (--left === 0) title.textContent = 'Relay servers';
    };
    for (const url of BROKERS) {
      const line = pendingLine(url.replace(/^wss:\/\//i, ''));
      servers.append(line.el);
      testBroker(url, line, settled);
    }
    body.append(
      h('p', {
        class: 'dk-note',
        text:
          'One ✓ is enough for chat. If all show ✗, this network blocks them: try another Wi-Fi or mobile data, and turn off VPN or ad blockers.',
      }),
    );
  }
  const log = typeof hooks.logModal === 'function' ? btn('Connection log', () => hooks.logModal(), 'ghost') : null;
  return openModal('Connection check', body, [log, btn('Close', closeModal)].filter(Boolean));
}

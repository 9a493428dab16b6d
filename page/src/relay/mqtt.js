// The page's own MQTT 3.1.1 client over the browser's WebSocket.
// Published by the bundle as window.mqtt = { connect, builtIn }.

import {
  PacketReader, parsePacket, nextPacketId,
  encodeConnect, encodeSubscribe, encodePublish, encodeAck, encodePingreq, encodeDisconnect,
  PUBACK, PUBREC, PUBCOMP, T_CONNACK, T_PUBLISH, T_PUBACK, T_PUBREL, T_SUBACK,
} from './mqtt-packets.js';

export const builtIn = true;

const OPEN = 1; // WebSocket.OPEN
const PING_DEAD_MS = 30000;

// The platform the client runs on. Every entry is looked up when used, so the
// page's globals are taken at run time; tests replace entries through
// `configure` (for every client) or the `env` option (for one client).
const defaultEnv = {
  WebSocket: undefined,
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (t) => globalThis.clearTimeout(t),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (t) => globalThis.clearInterval(t),
  now: () => Date.now(),
  // a steady clock for the keep-alive: setting the wall clock back must not stop the pings
  mono: () => (globalThis.performance ? globalThis.performance.now() : Date.now()),
};

/** Replaces parts of the default platform: WebSocket, timers, `now`. Returns the previous values. */
export function configure(parts) {
  const prev = {};
  for (const k of Object.keys(parts)) {
    prev[k] = defaultEnv[k];
    defaultEnv[k] = parts[k];
  }
  return prev;
}

function makeEnv(over) {
  const env = { ...defaultEnv, ...(over || {}) };
  // a platform that brings its own clock (a test's) times the keep-alive by it too
  if (over && over.now && !over.mono) env.mono = over.now;
  if (!env.WebSocket) env.WebSocket = defaultEnv.WebSocket || globalThis.WebSocket;
  return env;
}

function err(message) {
  return new Error(message);
}

export class MqttClient {
  constructor(url, options = {}) {
    this.url = url;
    this.options = options;
    this.env = makeEnv(options.env);
    this.clientId = options.clientId != null ? String(options.clientId)
      : 'mq' + Math.floor(Math.random() * 0x10000000000).toString(16);
    this.clean = options.clean !== false;
    const ka = Number(options.keepalive ?? 60);
    this.keepalive = Math.max(0, Math.min(65535, Math.floor(ka) || 0));
    this.connectTimeout = Number(options.connectTimeout ?? 30000) || 30000;
    this.reconnectPeriod = Number(options.reconnectPeriod) || 0;
    this.will = options.will && options.will.topic ? options.will : null;

    this.connected = false;
    this.ended = false;
    this.sock = null;
    this.reader = null;
    this.lastId = 0;
    this.lastRecv = 0;
    this.lastSent = 0;
    this.pingAt = 0;
    this.lastPing = 0;
    this.kaTimer = null;
    this.connectTimer = null;
    this.reconnectTimer = null;
    this.subCallbacks = new Map();
    this.ackCallbacks = new Map(); // QoS 1 PUBLISH packet id → `ack` option, until its PUBACK
    this.handlers = Object.create(null);

    this._open();
  }

  // ---- events ----

  on(event, handler) {
    (this.handlers[event] || (this.handlers[event] = [])).push(handler);
    return this;
  }

  _emit(event, ...args) {
    const list = this.handlers[event];
    if (!list) return;
    for (const h of list.slice()) {
      try {
        h.apply(this, args);
      } catch (e) {
        this._rethrow(e);
      }
    }
  }

  // An exception of a user's handler or callback surfaces later, outside the client.
  _rethrow(e) {
    this.env.setTimeout(() => { throw e; }, 0);
  }

  _call(cb, ...args) {
    if (typeof cb !== 'function') return;
    try {
      cb(...args);
    } catch (e) {
      this._rethrow(e);
    }
  }

  // ---- link ----

  _open() {
    if (this.reconnectTimer != null) {
      this.env.clearTimeout(this.reconnectTimer);
      this.reconnectTimer = null;
    }
    if (this.ended) return;
    this.reader = new PacketReader();
    let sock;
    try {
      sock = new this.env.WebSocket(this.url, 'mqtt');
      sock.binaryType = 'arraybuffer';
    } catch (e) {
      this.sock = null;
      this._emit('error', e);
      this._scheduleReconnect();
      return;
    }
    this.sock = sock;
    sock.onopen = () => {
      if (sock !== this.sock) return;
      this._onOpen(sock);
    };
    sock.onmessage = (ev) => {
      if (sock !== this.sock) return;
      this._onData(sock, ev.data);
    };
    sock.onerror = () => {
      if (sock !== this.sock) return;
      this._emit('error', err('connection error'));
    };
    sock.onclose = () => {
      if (sock !== this.sock) return;
      this._onClose();
    };
  }

  _onOpen(sock) {
    let pkt;
    try {
      pkt = encodeConnect({ clientId: this.clientId, clean: this.clean, keepalive: this.keepalive, will: this.will });
    } catch (e) {
      this._emit('error', e);
      this._closeSocket(sock);
      return;
    }
    this._send(pkt);
    this._clearConnectTimer();
    this.connectTimer = this.env.setTimeout(() => {
      this.connectTimer = null;
      if (sock !== this.sock || this.connected) return;
      this._emit('error', err('no answer from server'));
      this._closeSocket(sock);
    }, this.connectTimeout);
  }

  _onData(sock, data) {
    if (!(data instanceof ArrayBuffer || ArrayBuffer.isView(data))) return; // text frames are not MQTT
    this.lastRecv = this.env.mono();
    this.pingAt = 0; // something arrived: any outstanding ping counts as answered
    const packets = this.reader.push(data);
    for (const p of packets) {
      if (sock !== this.sock || sock.readyState !== OPEN) return;
      this._onPacket(sock, p.first, p.body);
    }
    if (this.reader.malformed && sock === this.sock) this._closeSocket(sock);
  }

  _onPacket(sock, first, body) {
    const p = parsePacket(first, body);
    if (!p) return; // malformed input is dropped silently
    switch (p.type) {
      case T_CONNACK:
        this._clearConnectTimer();
        if (p.returnCode !== 0) {
          this._emit('error', err('connection refused (' + p.returnCode + ')'));
          this._closeSocket(sock);
          return;
        }
        this.connected = true;
        this._startKeepalive();
        this._emit('connect', { returnCode: 0 });
        return;
      case T_PUBLISH:
        if (p.qos === 1) this._send(encodeAck(PUBACK, p.id));
        else if (p.qos === 2) this._send(encodeAck(PUBREC, p.id));
        this._emit('message', p.topic, p.payload);
        return;
      case T_PUBACK: {
        const ack = this.ackCallbacks.get(p.id);
        if (!ack) return;
        this.ackCallbacks.delete(p.id);
        this._call(ack, null);
        return;
      }
      case T_PUBREL:
        this._send(encodeAck(PUBCOMP, p.id));
        return;
      case T_SUBACK: {
        const cb = this.subCallbacks.get(p.id);
        if (!cb) return;
        this.subCallbacks.delete(p.id);
        this._call(cb, p.codes[0] === 0x80 ? err('subscription refused') : null);
        return;
      }
      default:
        // PINGRESP, … need nothing
    }
  }

  _onClose() {
    this.connected = false;
    this._stopKeepalive();
    this._clearConnectTimer();
    this.sock = null;
    const pending = [...this.subCallbacks.values()];
    this.subCallbacks.clear();
    for (const cb of pending) this._call(cb, err('connection closed'));
    this._failAcks();
    this._emit('close');
    this._emit('offline');
    this._scheduleReconnect();
  }

  // Publications still waiting for their PUBACK will never get it on this link.
  _failAcks() {
    const waiting = [...this.ackCallbacks.values()];
    this.ackCallbacks.clear();
    for (const ack of waiting) this._call(ack, err('connection closed'));
  }

  _scheduleReconnect() {
    if (this.ended || !this.reconnectPeriod || this.reconnectTimer != null) return;
    this.reconnectTimer = this.env.setTimeout(() => {
      this.reconnectTimer = null;
      this._open();
    }, this.reconnectPeriod);
  }

  _closeSocket(sock) {
    try {
      sock.close();
    } catch {
      // a socket that cannot be closed still reports its close
    }
  }

  _clearConnectTimer() {
    if (this.connectTimer != null) {
      this.env.clearTimeout(this.connectTimer);
      this.connectTimer = null;
    }
  }

  /** Sends bytes on the current socket; false when there is none open or the send failed. */
  _send(bytes) {
    const sock = this.sock;
    if (!sock || sock.readyState !== OPEN) return false;
    try {
      sock.send(bytes);
    } catch {
      return false;
    }
    this.lastSent = this.env.mono();
    return true;
  }

  // ---- keep-alive ----

  _startKeepalive() {
    this._stopKeepalive();
    this.pingAt = 0;
    this.lastPing = this.env.mono();
    if (!this.keepalive) return;
    const k = this.keepalive * 1000;
    this.kaTimer = this.env.setInterval(() => this._check(false), Math.min(k / 2, 5000));
  }

  _stopKeepalive() {
    if (this.kaTimer != null) {
      this.env.clearInterval(this.kaTimer);
      this.kaTimer = null;
    }
  }

  // Pings go out on a fixed schedule, whatever else is sent: a busy link whose socket is
  // half-open would otherwise never be asked for an answer and never be noticed.
  _check(force) {
    if (!this.connected) return;
    const now = this.env.mono();
    if (this.pingAt && now - this.pingAt > PING_DEAD_MS) {
      // A silent link is down now: the browser may take another minute to report the close
      // of a socket nobody answers on, and everything sent meanwhile would go nowhere.
      const sock = this.sock;
      this._onClose();
      if (sock) this._closeSocket(sock);
      return;
    }
    const every = Math.min(0.8 * this.keepalive * 1000, 45000);
    if (force || now - this.lastPing >= every) {
      if (this._send(encodePingreq())) {
        this.lastPing = now;
        if (!this.pingAt) this.pingAt = now;
      }
    }
  }

  // ---- operations ----

  ping() {
    this._check(true);
  }

  subscribe(topic, options, callback) {
    if (typeof options === 'function') {
      callback = options;
      options = null;
    }
    const qos = (options && options.qos) || 0;
    if (this.connected) {
      const id = nextPacketId(this.lastId);
      let pkt = null;
      try {
        pkt = encodeSubscribe(id, topic, qos);
      } catch {
        // an unencodable topic is not sent
      }
      if (pkt && this._send(pkt)) {
        this.lastId = id;
        if (typeof callback === 'function') this.subCallbacks.set(id, callback);
        return this;
      }
    }
    this._call(callback, err('not connected'));
    return this;
  }

  /**
   * Sends one PUBLISH. `callback` learns at once whether it was written; with QoS 1 the
   * option `ack` is called once more: null when the broker's PUBACK arrives, or the error
   * "connection closed" when the link ends first (or "not connected" when nothing was sent).
   */
  publish(topic, payload, options, callback) {
    if (typeof options === 'function') {
      callback = options;
      options = null;
    }
    const qos = Math.min(1, Math.max(0, Number((options && options.qos) || 0) | 0));
    const ack = qos && options && typeof options.ack === 'function' ? options.ack : null;
    if (this.connected) {
      const id = qos ? nextPacketId(this.lastId) : 0;
      let pkt = null;
      try {
        pkt = encodePublish(topic, payload, qos, id);
      } catch {
        // an unencodable publish is not sent
      }
      if (pkt && this._send(pkt)) {
        if (qos) {
          this.lastId = id;
          if (ack) this.ackCallbacks.set(id, ack);
        }
        this._call(callback, null);
        return this;
      }
    }
    this._call(callback, err('not connected'));
    if (ack) this._call(ack, err('not connected'));
    return this;
  }

  end(force) {
    this.ended = true;
    if (this.reconnectTimer != null) {
      this.env.clearTimeout(this.reconnectTimer);
      this.reconnectTimer = null;
    }
    this._clearConnectTimer();
    this._stopKeepalive();
    const sock = this.sock;
    if (sock) {
      if (!force) this._send(encodeDisconnect());
      this._closeSocket(sock);
    }
    this.connected = false;
    this._failAcks();
    return this;
  }
}

/** Creates a client and opens its first link at once. */
export function connect(url, options) {
  return new MqttClient(url, options || {});
}

export default { connect, builtIn };

// One chat's connection to the relay: joins its topic on every broker, seals and publishes
// what this device says, opens what the others say and hands it to the handler of its kind.
// The content side (messages, members, history) lives in the room-*.js modules next to it.
import { clip } from '../core/format.js';
import { dlog } from '../core/log.js';
import { derive, topicOf } from './wire.js';
import { frames, frameState, onFrame, sweepFrames } from './frames.js';
import { EPHEMERAL } from './kinds.js';
import { deps } from './room-deps.js';
import { roomEnv, steadyNow } from './room-env.js';
import { brokerLabel, cidBaseFor, clientIdFor } from './room-ids.js';
import { askSync, replayFor } from './room-catchup.js';
import { flush, onReady, queueObj, remember } from './room-outbox.js';
import { handle } from './room-receive.js';
import {
  addMsg, removeMsg, sendMsg, editMsg, deleteMsg, react, sendTyping, markSeen, markSeenSoon,
} from './room-messages.js';
import {
  loadHistory, restoreFiles, save, saveNow, saveSoonNow, writeHistory, forgetHistory,
} from './room-history.js';
import { tell } from './ui-callbacks.js';

const KEEPALIVE_S = 120;
const CONNECT_TIMEOUT_MS = 8000;
const RECONNECT_MS = 3000;
const WATCHDOG_MS = 12000;
const PRESENCE_MS = 15000;
const MEMBER_GONE_MS = 150000;
const HELLO_EVERY_MS = 25000;
const LEGACY_HELLO_EVERY_MS = 180000;

export class Room {
  /** `env` replaces parts of the page's environment (room-env.js); the page passes none. */
  constructor(chat, env) {
    this.chat = chat;
    this.env = roomEnv(env);
    // connection and delivery
    this.topic = '';
    this.key = null;
    this.willFrame = null;
    this.cidBase = '';
    this.clients = [];
    this.gen = 0;
    this.status = 'connecting';
    this.lastError = '';
    this.outbox = [];
    this.flushing = false;
    this.recent = []; // what went out in the last minute, for brokers that come up later
    this.filesReady = Promise.resolve(); // kept files restored after a reload
    Object.assign(this, frameState());
    this.helloAt = -Infinity;
    this.syncAsked = -Infinity;
    this.syncDone = new Set();
    this.syncAsks = new Map(); // our own catch-up requests: rid → { since, until }
    this.pres = null;
    this.timer = null;
    this.dead = false;
    /** File writes still under way. */
    this.keeping = new Set();
    this.destroyed = false;
    this.outQ = Promise.resolve();
    // messages, members and history
    this.msgs = [];
    this.byId = new Map();
    this.members = new Map();
    this.typing = new Map();
    this.preview = '';
    this.lastTs = 0;
    this.unread = 0;
    this.saveT = null;
    this.lastTypingSent = -Infinity;
    this.picSent = -Infinity;
    this.seenT = null;
    this.gone = new Map(); // removed message id → when
    this.dels = new Map(); // message id deleted for everyone → { ts, del, at } (room-dels.js)

    if (!chat.legacyOf) this.loadHistory();
    if (chat.removedMe) {
      this.status = 'removed';
      this.dead = true;
    } else {
      this.boot();
    }
    this.pres = this.env.setInterval(() => this.presence(), PRESENCE_MS);
  }

  // ------------------------------------------------------------ lifecycle

  async boot() {
    const env = this.env;
    try {
      if (!env.secure()) return this.setStatus('insecure');
      const lib = env.mqtt();
      if (!lib || typeof lib.connect !== 'function') {
        this.lastError = 'library';
        return this.setStatus('offline');
      }
      try {
        await deps.keyReady();
      } catch {
        // a failed key pair is remade by its owner; the chat still connects
      }
      if (this.dead) return;
      const { roomId, key } = await derive(this.chat.secret);
      const me = env.me();
      // Sealed once: the brokers publish it as our will, and we publish it when leaving.
      const will = await frames({ key }, { t: 'bye', id: me ? me.id : '' });
      this.cidBase = await cidBaseFor(this.chat.secret, env);
      this.topic = topicOf(roomId);
      this.willFrame = will.frames[0];
      this.key = key;
      this.connect();
    } catch (e) {
      this.lastError = clip(e && e.message, 60);
      dlog('err', this.chat.name + ': ' + this.lastError);
      this.setStatus('offline');
    }
  }

  /** Connects to every broker from scratch; also the full reconnect on wake-up. */
  connect() {
    if (this.dead || !this.key) return;
    this.teardown();
    this.setStatus('connecting');
    const gen = this.gen;
    const lib = this.env.mqtt();
    this.env.brokers().forEach((url, i) => {
      let c;
      try {
        c = lib.connect(url, {
          clientId: clientIdFor(this.cidBase, i),
          clean: !this.cidBase,
          keepalive: KEEPALIVE_S,
          connectTimeout: CONNECT_TIMEOUT_MS,
          reconnectPeriod: RECONNECT_MS,
          will: { topic: this.topic, payload: this.willFrame, qos: 1, retain: false },
        });
      } catch (e) {
        this.lastError = 'mqtt: ' + clip(e && e.message, 40);
        return;
      }
      c.ready = false;
      c.brokerUrl = url;
      this.clients.push(c);
      this.watch(c, gen, brokerLabel(url));
    });
    this.timer = this.env.setTimeout(() => {
      this.timer = null;
      if (gen === this.gen && !this.anyReady()) this.setStatus('offline');
    }, WATCHDOG_MS);
  }

  watch(c, gen, label) {
    const current = () => gen === this.gen;
    const where = () => this.chat.name + ' · ' + label;
    const hidden = () => (this.env.hidden() ? ' (app hidden)' : '');
    const down = () => {
      c.ready = false;
      this.updateStatus();
    };
    c.on('connect', () => {
      if (!current()) return;
      dlog('link', where() + ' connected' + hidden());
      c.subscribe(this.topic, { qos: 1 }, (err) => {
        if (!current()) return;
        if (err) {
          this.lastError = 'subscribe';
          return;
        }
        // back from having no ready link at all: whatever came meanwhile is asked for again,
        // however recent the last ask (that throttle only merges brokers subscribing together)
        if (!this.anyReady()) this.syncAsked = -Infinity;
        c.ready = true;
        this.updateStatus();
        this.hello();
        onReady(this, c);
        this.askSync();
      });
    });
    c.on('message', (topic, payload) => {
      if (current()) this.onFrame(payload);
    });
    c.on('close', () => {
      if (!current()) return;
      dlog('link', where() + ' lost' + hidden());
      down();
    });
    c.on('offline', () => {
      if (current()) down();
    });
    c.on('error', (e) => {
      this.lastError = clip(e && e.message, 60);
      dlog('err', where() + ': ' + this.lastError);
    });
  }

  /** Ends every client without DISCONNECT, so the brokers publish our will. */
  teardown() {
    this.env.clearTimeout(this.timer);
    this.timer = null;
    this.gen++;
    for (const c of this.clients) {
      try {
        c.end(true);
      } catch {
        // a client that cannot end is dropped all the same
      }
    }
    this.clients = [];
  }

  /**
   * The room stops for good: the chat moved to a new secret or the user was removed. A
   * history write that was waiting is made now: what the user did last is not lost.
   */
  stop() {
    this.dead = true;
    this.env.clearInterval(this.pres);
    this.pres = null;
    saveSoonNow(this);
    this.teardown();
  }

  /** Leaving the chat: stops, then forgets its history and kept files. */
  destroy() {
    this.destroyed = true;
    this.env.clearTimeout(this.saveT);
    this.saveT = null;
    this.stop();
    forgetHistory(this);
  }

  /** The page is visible again: reconnect from scratch, or ask every link for a sign of life now. */
  wake() {
    if (this.dead || !this.key) return;
    if (!this.anyReady()) {
      this.connect();
      return;
    }
    for (const c of this.clients) {
      try {
        if (c.connected && typeof c.ping === 'function') c.ping();
      } catch {
        // a link that cannot ping is found out by its own keep-alive
      }
    }
    this.hello();
  }

  // ------------------------------------------------------------ status

  setStatus(s) {
    if (s === 'online') this.lastError = '';
    if (this.status === s) return;
    this.status = s;
    tell('roomChanged', this);
  }

  updateStatus() {
    if (this.anyReady()) this.setStatus('online');
    else if (this.status === 'online') this.setStatus('offline');
  }

  anyReady() {
    return this.clients.some((c) => c.ready && c.connected);
  }

  onlineOthers() {
    return [...this.members.values()].filter((m) => m.online);
  }

  // ------------------------------------------------------------ delivery

  /**
   * Stamps, seals and publishes a signal through every ready broker. Gives false at once,
   * touching nothing, when no broker is ready; the sealing then runs in order behind
   * earlier sends, so one room's objects leave in the order they were sent. Durable
   * objects are also kept for a minute for brokers that become ready later. What must
   * not be lost goes through `queue` instead.
   */
  send(obj, bytes) {
    if (!this.key || !this.anyReady()) return false;
    if (obj.sts == null) obj.sts = this.env.now();
    const qos = EPHEMERAL.has(obj.t) ? 0 : 1;
    this.outQ = this.outQ
      .then(async () => {
        const out = await frames(this, obj, bytes);
        this.sentIds.add(out.idKey);
        for (const f of out.frames) this.publish(f, qos);
        if (qos) remember(this, { frames: out.frames, qos, at: this.env.now(), size: out.frames.reduce((n, f) => n + f.length, 0), entry: null });
      })
      .catch((e) => dlog('err', this.chat.name + ': send: ' + (e && e.message)));
    return true;
  }

  /** Sends a durable object through the outbox: it waits while offline and until a broker has it. */
  queue(obj) {
    queueObj(this, obj);
  }

  publish(frame, qos = 1) {
    for (const c of this.clients) {
      if (!c.ready || !c.connected) continue;
      try {
        c.publish(this.topic, frame, { qos });
      } catch {
        // one broken link must not keep the frame from the others
      }
    }
  }

  /** Sends what waits in the outbox, oldest first, while a broker is ready. */
  flush() {
    return flush(this);
  }

  frames(obj, bytes) {
    return frames(this, obj, bytes);
  }

  onFrame(buf) {
    return onFrame(this, buf, this.env.now()).catch((e) => dlog('err', this.chat.name + ': frame: ' + (e && e.message)));
  }

  handle(o, bytes) {
    try {
      handle(this, o, bytes);
    } catch (e) {
      dlog('err', this.chat.name + ': ' + (o && o.t) + ': ' + (e && e.message));
    }
  }

  // ------------------------------------------------------------ presence

  presence() {
    if (this.dead) return;
    const now = this.env.now();
    let gone = false;
    for (const m of this.members.values()) {
      if (m.online && now - m.seen > MEMBER_GONE_MS) {
        m.online = false;
        gone = true;
      }
    }
    if (gone) tell('roomChanged', this);
    sweepFrames(this, now);
    const every = this.chat.legacyOf ? LEGACY_HELLO_EVERY_MS : HELLO_EVERY_MS;
    if (this.anyReady() && steadyNow(this.env) - this.helloAt >= every) this.hello();
  }

  hello(re) {
    const me = this.env.me();
    if (!me) return false;
    this.helloAt = steadyNow(this.env);
    // On an old secret we only say that we are still here, so that every admin who moved the
    // chat can hand us its new secret: no answer asked, no record, nothing kept.
    if (this.chat.legacyOf) return this.send({ t: 'hello', id: me.id, name: me.name, color: me.color, ek: deps.myEk() || '', re: true, lg: 1, sg: 1 });
    const meta = this.chat.meta;
    return this.send({
      t: 'hello', id: me.id, name: me.name, color: me.color, title: this.chat.name, re: re === true,
      ek: deps.myEk() || '', ph: me.ph || '', mv: meta && typeof meta.v === 'number' ? meta.v : 0,
      // our admin objects carry signatures by this key: nothing unsigned counts in our name
      sg: 1,
    });
  }

  sendBye() {
    if (this.willFrame) this.publish(this.willFrame, 1);
  }

  askSync() {
    askSync(this);
  }

  replayFor(o) {
    return replayFor(this, o).catch((e) => dlog('err', this.chat.name + ': replay: ' + (e && e.message)));
  }

  // ------------------------------------------------------------ messages and history

  addMsg(m) { addMsg(this, m); }
  removeMsg(mid) { removeMsg(this, mid); }
  sendMsg(args) { return sendMsg(this, args); }
  editMsg(mid, text) { editMsg(this, mid, text); }
  deleteMsg(mid, everyone) { deleteMsg(this, mid, everyone); }
  react(mid, emoji) { react(this, mid, emoji); }
  sendTyping(on) { sendTyping(this, on); }
  markSeen() { markSeen(this); }
  markSeenSoon() { markSeenSoon(this); }
  loadHistory() {
    const restoring = loadHistory(this);
    if (restoring) this.filesReady = restoring.catch(() => {});
  }
  restoreFiles() { return restoreFiles(this); }
  save() { save(this); }
  /** Writes the history now; settles once the files it names are kept too. */
  saveNow() {
    saveNow(this);
    return Promise.all([...this.keeping]).then(() => {});
  }
  saveSoonNow() { saveSoonNow(this); }
  writeHistory() { writeHistory(this); }
}

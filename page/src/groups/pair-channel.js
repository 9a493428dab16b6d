// The short-lived relay channel of a pairing code: topic and key derive from "vq-pair:" and
// the code as if it were a chat secret. It joins every broker with fresh random client ids,
// keeps no history and no members, and hands each opened object to whoever opened it.
import { dlog } from '../core/log.js';
import { clip } from '../core/format.js';
import { derive, topicOf } from '../relay/wire.js';
import { frames, frameState, onFrame, sweepFrames } from '../relay/frames.js';
import { EPHEMERAL, isLate } from '../relay/kinds.js';
import { clientIdFor } from '../relay/room-ids.js';
import { channelText } from './pair-code.js';

const KEEPALIVE_S = 60;
const CONNECT_TIMEOUT_MS = 8000;
const RECONNECT_MS = 3000;
const SWEEP_MS = 15000;

/**
 * Opens the channel of a code. `env` gives brokers(), mqtt(), now() and the timers (a room
 * environment); `onReady()` runs once, when the first broker link is subscribed;
 * `onObject(obj)` runs for every object someone else sent. Gives { send(obj) → whether it
 * went out, close(), ready() }.
 */
export function openPairChannel(code, { env, onReady, onObject }) {
  const chan = {
    ...frameState(),
    key: null,
    topic: '',
    clients: [],
    closed: false,
    readySeen: false,
    outQ: Promise.resolve(),
    sweep: null,
    handle(obj) {
      if (chan.closed || !obj || typeof obj !== 'object' || typeof obj.t !== 'string') return;
      if (isLate(obj, env.now())) return;
      try {
        onObject(obj);
      } catch (e) {
        dlog('err', 'pairing: ' + clip(e && e.message, 80));
      }
    },
  };

  const ready = () => !chan.closed && chan.clients.some((c) => c.ready && c.connected);

  function watch(c) {
    c.on('connect', () => {
      if (chan.closed) return;
      c.subscribe(chan.topic, { qos: 1 }, (err) => {
        if (chan.closed || err) return;
        c.ready = true;
        if (!chan.readySeen) {
          chan.readySeen = true;
          onReady();
        }
      });
    });
    c.on('message', (topic, payload) => {
      if (!chan.closed && topic === chan.topic) onFrame(chan, payload, env.now()).catch(() => {});
    });
    const down = () => {
      c.ready = false;
    };
    c.on('close', down);
    c.on('offline', down);
    c.on('error', (e) => dlog('err', 'pairing: ' + clip(e && e.message, 60)));
  }

  async function start() {
    const { roomId, key } = await derive(channelText(code));
    // the channel's last will; built once and never stamped, so it is never late (nobody acts on it)
    const will = await frames({ key }, { t: 'pbye' });
    if (chan.closed) return;
    chan.key = key;
    chan.topic = topicOf(roomId);
    const lib = env.mqtt();
    env.brokers().forEach((url, i) => {
      let c;
      try {
        c = lib.connect(url, {
          clientId: clientIdFor('', i),
          clean: true,
          keepalive: KEEPALIVE_S,
          connectTimeout: CONNECT_TIMEOUT_MS,
          reconnectPeriod: RECONNECT_MS,
          will: { topic: chan.topic, payload: will.frames[0], qos: 1, retain: false },
        });
      } catch (e) {
        dlog('err', 'pairing: ' + clip(e && e.message, 60));
        return;
      }
      c.ready = false;
      chan.clients.push(c);
      watch(c);
    });
    chan.sweep = env.setInterval(() => sweepFrames(chan, env.now()), SWEEP_MS);
  }

  start().catch((e) => dlog('err', 'pairing: ' + clip(e && e.message, 60)));

  return {
    ready,
    /** Stamps, seals and publishes through every ready link; false when none is ready. */
    send(obj) {
      if (chan.closed || !chan.key || !ready()) return false;
      const out = { ...obj };
      if (out.sts == null) out.sts = env.now();
      const qos = EPHEMERAL.has(out.t) ? 0 : 1;
      chan.outQ = chan.outQ
        .then(async () => {
          const sealed = await frames(chan, out);
          chan.sentIds.add(sealed.idKey);
          for (const c of chan.clients) {
            if (!c.ready || !c.connected) continue;
            try {
              for (const f of sealed.frames) c.publish(chan.topic, f, { qos });
            } catch {
              // one broken link must not keep the answer from the others
            }
          }
        })
        .catch((e) => dlog('err', 'pairing: send: ' + clip(e && e.message, 60)));
      return true;
    },
    /** Leaves every broker for good; what was already sent still goes out first. */
    close() {
      if (chan.closed) return;
      chan.closed = true;
      env.clearInterval(chan.sweep);
      chan.outQ.then(() => {
        for (const c of chan.clients) {
          try {
            c.end();
          } catch {
            // a link that cannot end is dropped all the same
          }
        }
      });
    },
  };
}

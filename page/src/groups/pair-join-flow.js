// The joining side of "connect with a code", without its screen: knocks on the code's channel
// every 4 s with the own id and personal key until the code's owner answers, and takes the
// chat secret only from an answer addressed to us that opens with the pairwise key. Every
// attempt ends with a result or one of the texts the user is shown.
import { SECRET_RE } from '../app/dialogs/secret.js';
import { openPairChannel } from './pair-channel.js';
import { JOIN_TEXTS, KNOCK_EVERY_MS, TICK_MS, joinTimeout, readAnswer } from './pair-rules.js';

/**
 * Starts an attempt for a code of 12 symbols once the personal key pair is ready. `env`: a
 * room environment; `keys`: { ready, myEk, unwrapFrom }; `on`: { status(text),
 * connected({ secret, id, name, color }), failed(text) }, all optional. Gives the attempt's
 * controller { code, state, cancel() }. States: "looking" → "heard" → "connected" |
 * "declined" | "timedout"; "cancelled" from any of the first two.
 */
export async function startJoinCode(code, { env, keys, on = {}, open = openPairChannel }) {
  await keys.ready();
  const say = (name, ...args) => {
    if (typeof on[name] === 'function') on[name](...args);
  };
  const startedAt = env.now();
  let knock = null;
  let tick = null;
  let heard = false;
  let answered = false;

  const ctl = { code, state: 'looking', chan: null, cancel: () => end('cancelled') };
  const live = () => ctl.state === 'looking' || ctl.state === 'heard';

  function end(state, text) {
    if (!live()) return;
    ctl.state = state;
    env.clearInterval(knock);
    env.clearInterval(tick);
    knock = tick = null;
    ctl.chan.close();
    if (text) say('failed', text);
  }

  function sendKnock() {
    const me = env.me();
    if (!live() || !me) return;
    ctl.chan.send({ t: 'pj', id: me.id, name: me.name, color: me.color, ek: keys.myEk() });
  }

  function onReady() {
    if (!live() || answered) return;
    say('status', JOIN_TEXTS.knocking);
    sendKnock();
    knock = env.setInterval(sendKnock, KNOCK_EVERY_MS);
  }

  async function onObject(o) {
    if (!live()) return;
    const me = env.me();
    const a = readAnswer(o, me ? me.id : '');
    if (!a) return;
    if (a.kind === 'ps') {
      heard = true;
      if (ctl.state === 'looking') {
        ctl.state = 'heard';
        say('status', JOIN_TEXTS.seen);
      }
      return;
    }
    if (a.kind === 'pn') {
      heard = answered = true;
      end('declined', JOIN_TEXTS.declined);
      return;
    }
    const secret = await keys.unwrapFrom(a.ek, a.box);
    // a copy of the same answer may have been taken while this one was opened
    if (!live() || typeof secret !== 'string' || !SECRET_RE.test(secret)) return;
    heard = answered = true;
    end('connected');
    say('connected', { secret, id: a.id, name: a.name, color: a.color });
  }

  say('status', JOIN_TEXTS.looking);
  ctl.chan = open(code, { env, onReady, onObject: (o) => void onObject(o).catch(() => {}) });
  tick = env.setInterval(() => {
    const text = joinTimeout(env.now(), startedAt, heard);
    if (text) end('timedout', text);
  }, TICK_MS);
  return ctl;
}

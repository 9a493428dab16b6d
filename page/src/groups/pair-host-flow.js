// The inviting side of "connect with a code", without its screen: makes the code and the
// future chat's secret, waits on the code's channel for one join request, and hands the
// secret, sealed for the requester's personal key, to them once the user accepts. A code
// serves one request: declined, accepted, expired or closed, it is dead.
import { b64u } from '../core/bytes.js';
import { CODE_TTL_MS, makeCode } from './pair-code.js';
import { openPairChannel } from './pair-channel.js';
import { ANSWER_AT_MS, CLOSE_AFTER_MS, HOST_TEXTS, TICK_MS, readJoin } from './pair-rules.js';

const SECRET_BYTES = 16;

/**
 * Starts a code once the personal key pair is ready. `env`: a room environment (me, brokers,
 * mqtt, now, timers); `keys`: { ready, myEk, wrapFor }; `randomBytes(n)`; `on`: { status(text),
 * tick(msLeft), ask(person), expired() }, all optional. Gives the code's controller:
 * { code, secret, state, person, accept() → { secret, person } or null, decline(), close() }.
 * States: "open" → "asking" → "accepted" | "declined"; "expired" and "closed" from any
 * state before "accepted".
 */
export async function startHostCode({ env, keys, randomBytes, on = {}, open = openPairChannel }) {
  await keys.ready();
  const say = (name, ...args) => {
    if (typeof on[name] === 'function') on[name](...args);
  };
  const code = makeCode(randomBytes);
  const endsAt = env.now() + CODE_TTL_MS;
  let tick = null;
  const later = [];

  const ctl = {
    code,
    secret: b64u(randomBytes(SECRET_BYTES)),
    state: 'open',
    /** The requester being asked about, or accepted: { id, name, color, ek }. */
    person: null,
    chan: null,
    endsAt,
    accept,
    decline,
    close,
  };
  const live = () => ctl.state === 'open' || ctl.state === 'asking';

  function stopTick() {
    env.clearInterval(tick);
    tick = null;
  }

  function finish(state) {
    ctl.state = state;
    stopTick();
    for (const t of later) env.clearTimeout(t);
    later.length = 0;
    ctl.chan.close();
  }

  function onTick() {
    const left = endsAt - env.now();
    say('tick', Math.max(0, left));
    if (left > 0 || !live()) return;
    finish('expired');
    say('status', HOST_TEXTS.expired);
    say('expired');
  }

  function onObject(o) {
    if (ctl.state !== 'open' || o.t !== 'pj') return;
    const me = env.me();
    const person = readJoin(o, me ? me.id : '');
    if (!person) return;
    ctl.state = 'asking';
    ctl.person = person;
    ctl.chan.send({ t: 'ps', to: person.id });
    say('ask', person);
  }

  /** Declines the request being asked about; the code dies with it. */
  function decline() {
    if (ctl.state !== 'asking') return false;
    ctl.chan.send({ t: 'pn', to: ctl.person.id });
    finish('declined');
    return true;
  }

  /**
   * Accepts the request being asked about: the secret sealed for the requester goes out at
   * 0, 2.5 and 6 s and the channel closes after 9 s. Gives { secret, person }, or null when
   * the code ended meanwhile or the requester's key is no key (the code then keeps waiting).
   */
  async function accept() {
    if (ctl.state !== 'asking') return null;
    const person = ctl.person;
    ctl.state = 'accepting';
    stopTick();
    let box;
    try {
      box = await keys.wrapFor(person.ek, ctl.secret);
    } catch {
      box = null;
    }
    if (ctl.state !== 'accepting') return null; // closed while the secret was sealed
    if (!box) {
      ctl.state = 'open';
      ctl.person = null;
      tick = env.setInterval(onTick, TICK_MS);
      onTick();
      return null;
    }
    const me = env.me();
    const answer = {
      t: 'pa', to: person.id, ek: keys.myEk(), id: me.id, name: me.name, color: me.color, iv: box.iv, c: box.c,
    };
    ctl.state = 'accepted';
    for (const at of ANSWER_AT_MS) {
      if (at === 0) ctl.chan.send(answer);
      else later.push(env.setTimeout(() => ctl.chan.send(answer), at));
    }
    later.push(env.setTimeout(() => ctl.chan.close(), CLOSE_AFTER_MS));
    return { secret: ctl.secret, person };
  }

  /** Ends the code; an accepted one keeps repeating its answer until its channel closes. */
  function close() {
    if (!live() && ctl.state !== 'accepting') return;
    finish('closed');
  }

  say('status', HOST_TEXTS.connecting);
  ctl.chan = open(code, {
    env,
    onReady: () => {
      if (live()) say('status', HOST_TEXTS.waiting);
    },
    onObject,
  });
  tick = env.setInterval(onTick, TICK_MS);
  say('tick', CODE_TTL_MS);
  return ctl;
}

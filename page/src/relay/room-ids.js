// Fixed MQTT client ids. With a fixed id and a kept session the brokers hold QoS 1 messages
// for this device while its link is down. Two open copies of the app must not share ids (the
// brokers would keep kicking one off), so only the copy holding the "vq-relay-id" lock uses them.
import { IN_APP } from '../core/env.js';
import { store } from '../core/store.js';
import { b64u, hex, rnd, te } from '../core/bytes.js';

const LOCK_WAIT_MS = 3000;

function askRelayLock() {
  return new Promise((resolve) => {
    const locks = typeof navigator !== 'undefined' && navigator.locks;
    if (!locks || typeof locks.request !== 'function') return resolve(IN_APP);
    setTimeout(() => resolve(IN_APP), LOCK_WAIT_MS);
    try {
      locks
        .request('vq-relay-id', { ifAvailable: true }, (lock) => {
          resolve(!!lock);
          // held until the page closes
          return lock ? new Promise(() => {}) : undefined;
        })
        .catch(() => resolve(IN_APP));
    } catch {
      resolve(IN_APP);
    }
  });
}

/** True when this copy of the page may use fixed client ids. */
export const PERS_OK = askRelayLock();

/** The device's salt for client ids; made once, shared by all chats, never backed up. */
export function devSalt(st = store) {
  let s = st.get('vq.cs', null);
  if (typeof s !== 'string' || !s) {
    s = b64u(rnd(12));
    st.set('vq.cs', s);
  }
  return s;
}

/** 16 hex digits that fix this device's client ids for one chat, or "" for random ids. */
export async function cidBaseFor(secret, env) {
  try {
    if (!(await env.persOk())) return '';
    const d = await crypto.subtle.digest('SHA-256', te('vq-cid|' + devSalt(env.store) + '|' + secret));
    return hex(new Uint8Array(d).subarray(0, 8));
  } catch {
    return '';
  }
}

/** The client id for broker number i. */
export const clientIdFor = (cidBase, i) => (cidBase ? 'vq' + cidBase + i : 'vq-' + b64u(rnd(9)));

/** The broker's short name for the log: the second-to-last part of its host name. */
export function brokerLabel(url) {
  try {
    const parts = new URL(url).hostname.split('.');
    return parts.length > 1 ? parts[parts.length - 2] : parts[0] || String(url);
  } catch {
    return String(url);
  }
}

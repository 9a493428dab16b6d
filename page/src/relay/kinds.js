// The catalogue of message kinds: which are signals that only matter now (ephemeral,
// QoS 0, dropped when late) and which are durable (QoS 1, handled however late).

export const STALE_MS = 300000;

export const EPHEMERAL = new Set([
  'hello', 'bye', 'typing', 'call', 'pic?', 'loc', 'locq', 'fx', 'pj', 'ps', 'pa', 'pn', 'sync?', 'sync!',
]);

export const DURABLE = new Set([
  'seen', 'msg', 'edit', 'del', 'react', 'vote', 'pin', 'ttl', 'meta', 'rekey', 'pic', 'places', 'dm', 'pbye',
]);

export const isKnownKind = (t) => EPHEMERAL.has(t) || DURABLE.has(t);

// Late: an ephemeral object stamped more than STALE_MS before now. No sts is never late.
export const isLate = (obj, now = Date.now()) =>
  EPHEMERAL.has(obj.t) && typeof obj.sts === 'number' && obj.sts > 0 && now - obj.sts > STALE_MS;

// Fixed settings of the page. The broker list and the ICE servers are deployment values:
// a script that runs before the bundle may replace them through window.VQ_BROKERS and
// window.VQ_ICE (the desktop host's test injection and the end-to-end tests do).
// No DOM here: `node --test` imports this file.

const G = typeof window !== 'undefined' ? window : globalThis;

export const DEFAULT_BROKERS = Object.freeze([
  'wss://broker.emqx.io:8084/mqtt',
  'wss://broker.hivemq.com:8884/mqtt',
  'wss://test.mosquitto.org:8081',
]);

// Keeps the entries that are WebSocket URLs; anything else falls back to the built-in list.
export function pickBrokers(over) {
  if (!Array.isArray(over)) return [...DEFAULT_BROKERS];
  const ok = over.filter((u) => typeof u === 'string' && /^wss?:\/\/[^\s/?#]+/i.test(u.trim())).map((u) => u.trim());
  return ok.length ? ok : [...DEFAULT_BROKERS];
}

export const BROKERS = Object.freeze(pickBrokers(G.VQ_BROKERS));

// Bytes of sealed data per relay frame (relay/frames.js cuts them).
export const CHUNK = 40000;
export const INLINE_MAX = 900 * 1024;
export const MAX_FILE = 4 * 1024 ** 3;
export const AUTO_GET = 100 * 1024 ** 2;
export const KEEP_MAX = 500 * 1024 ** 2;
export const DC_CHUNK = 64 * 1024;

// Person and chat colours; index 5 is the fallback accent.
export const COLORS = Object.freeze([
  '#e17076', '#e8964a', '#a695e7', '#5fb84a', '#3fb5b8', '#4a9bd8', '#ee7aae', '#d9a31f',
]);
export const ACCENT = COLORS[5];

export const EMOJI = Object.freeze([
  '😀', '😃', '😄', '😁', '😆', '😅', '😂', '🤣', '🙂', '😉', '😊', '😍', '🥰', '😘', '😎',
  '🤩', '🥳', '😏', '😌', '😴', '🤔', '🙄', '😬', '😢', '😭', '😡', '🤯', '😱', '🥺', '👍',
  '👎', '👏', '🙌', '🙏', '💪', '👋', '🤝', '👌', '🔥', '✨', '🎉', '❤️', '💔', '💙', '💯',
  '✅', '❌', '⭐', '🌹', '☕', '🍕', '🎂', '🎁', '📷', '🚀', '🌍', '😇', '🤗', '😜', '🤪',
]);

export const QUICK = Object.freeze(['👍', '❤️', '😂', '😮', '😢', '🙏']);

// Optional https address of a web copy of the page, used for links made inside the app shells.
export const WEB_URL = '';

// The TURN relay's user name and credential are the relay's published free-tier values;
// a deployment with its own relay passes its own configuration in window.VQ_ICE.
const TURN_HOST = 'openrelay.metered.ca';
const TURN_USER = 'kestrelwindgumbo';
const TURN_CREDENTIAL = 'kestrelwindgumbo';

export const DEFAULT_ICE = Object.freeze({
  iceServers: [
    { urls: ['stun:stun.l.google.com:19302', 'stun:stun1.l.google.com:19302', 'stun:stun.cloudflare.com:3478'] },
    {
      urls: [
        `turn:${TURN_HOST}:80`,
        `turn:${TURN_HOST}:443`,
        `turn:${TURN_HOST}:443?transport=tcp`,
        `turns:${TURN_HOST}:443?transport=tcp`,
      ],
      username: TURN_USER,
      credential: TURN_CREDENTIAL,
    },
  ],
  bundlePolicy: 'max-bundle',
  iceCandidatePoolSize: 4,
});

// An RTCConfiguration with a list of servers replaces the built-in one; the bundle policy and
// candidate pool keep their built-in values unless the override gives its own.
export function pickIce(over) {
  if (!over || typeof over !== 'object' || !Array.isArray(over.iceServers)) return JSON.parse(JSON.stringify(DEFAULT_ICE));
  return { bundlePolicy: DEFAULT_ICE.bundlePolicy, iceCandidatePoolSize: DEFAULT_ICE.iceCandidatePoolSize, ...over };
}

export const ICE = pickIce(G.VQ_ICE);

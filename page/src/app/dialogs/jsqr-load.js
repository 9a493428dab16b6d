// The QR decoding library (jsQR 1.4.0), fetched only on browsers without a built-in QR
// detector. Every copy must match the published file's integrity digest, so a changed or
// hijacked delivery address can never run its own code in the page.
import { DESK } from '../../core/env.js';

export const JSQR_VERSION = '1.4.0';

/** Subresource Integrity digest of jsqr@1.4.0 dist/jsQR.js as published on npm. */
export const JSQR_SRI = 'sha384-b5Ya4Bq3qCyz39m2ISh+4DxjAIljdeFwK/BsXLuj9gugaNwAcj/ia15fxNZL9Nlx';

export const JSQR_URLS = Object.freeze([
  `https://cdn.jsdelivr.net/npm/jsqr@${JSQR_VERSION}/dist/jsQR.js`,
  `https://unpkg.com/jsqr@${JSQR_VERSION}/dist/jsQR.js`,
  `https://fastly.jsdelivr.net/npm/jsqr@${JSQR_VERSION}/dist/jsQR.js`,
]);

// The desktop host serves its own copy on the page's origin, so reading a code works offline.
// The version in the query lets the browser keep that copy across host updates safely.
export const JSQR_HOST_PATH = `/jsqr.js?v=${JSQR_VERSION}`;

const MAX_URLS = 3;
// One address that neither loads nor fails (a stalled network) must not hold up the others.
const SOURCE_LIMIT_MS = 8000;
// After every address failed, background callers (the camera scan, several times a second)
// wait this long before the next round; a user's explicit request retries at once.
const RETRY_AFTER_MS = 10000;

// The delivery addresses are a deployment setting: window.VQ_JSQR may list others (at most
// three http(s) addresses). The digest is not a setting.
export function jsqrUrls(over) {
  if (!Array.isArray(over)) return [...JSQR_URLS];
  const ok = over.filter((u) => typeof u === 'string' && /^https?:\/\/\S+$/i.test(u)).slice(0, MAX_URLS);
  return ok.length ? ok : [...JSQR_URLS];
}

/** Where to load the library from, in order: the desktop host's copy first, then the network. */
export function jsqrSources(desk, over) {
  const net = jsqrUrls(over);
  return desk ? [JSQR_HOST_PATH, ...net] : net;
}

let loading = null;
let failedAt = -Infinity;

/**
 * The decoder function, loading it on first use; null when no source gave a matching copy.
 * retry: start a new round even when the last one failed moments ago.
 */
export function loadJsQR({ retry = false } = {}) {
  if (typeof window.jsQR === 'function') return Promise.resolve(window.jsQR);
  if (loading) return loading;
  if (!retry && Date.now() - failedAt < RETRY_AFTER_MS) return Promise.resolve(null);
  loading = (async () => {
    for (const url of jsqrSources(DESK, window.VQ_JSQR)) {
      try {
        await addScript(url);
        if (typeof window.jsQR === 'function') return window.jsQR;
      } catch {
        // blocked, missing, stalled or not matching the digest: try the next source
      }
    }
    return typeof window.jsQR === 'function' ? window.jsQR : null;
  })();
  // a failed round may be retried later (the network may come back)
  loading.then((fn) => {
    if (fn) return;
    loading = null;
    failedAt = Date.now();
  });
  return loading;
}

function addScript(url) {
  return new Promise((resolve, reject) => {
    const s = document.createElement('script');
    const timer = setTimeout(() => fail('no answer from ' + url), SOURCE_LIMIT_MS);
    function fail(why) {
      clearTimeout(timer);
      s.onload = s.onerror = null;
      s.remove();
      reject(new Error(why));
    }
    s.src = url;
    s.integrity = JSQR_SRI;
    s.crossOrigin = 'anonymous';
    s.referrerPolicy = 'no-referrer';
    s.async = true;
    s.onload = () => {
      clearTimeout(timer);
      resolve();
    };
    s.onerror = () => fail('could not load ' + url);
    document.head.append(s);
  });
}

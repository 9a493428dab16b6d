// The QR decoding library (jsQR 1.4.0), fetched only on browsers without a built-in QR
// detector. Every copy must match the published file's integrity digest, so a changed or
// hijacked delivery address can never run its own code in the page.

/** Subresource Integrity digest of jsqr@1.4.0 dist/jsQR.js as published on npm. */
export const JSQR_SRI = 'sha384-b5Ya4Bq3qCyz39m2ISh+4DxjAIljdeFwK/BsXLuj9gugaNwAcj/ia15fxNZL9Nlx';

export const JSQR_URLS = Object.freeze([
  'https://cdn.jsdelivr.net/npm/jsqr@1.4.0/dist/jsQR.js',
  'https://unpkg.com/jsqr@1.4.0/dist/jsQR.js',
  'https://fastly.jsdelivr.net/npm/jsqr@1.4.0/dist/jsQR.js',
]);

const MAX_URLS = 3;

// The delivery addresses are a deployment setting: window.VQ_JSQR may list others (at most
// three http(s) addresses). The digest is not a setting.
export function jsqrUrls(over = window.VQ_JSQR) {
  if (!Array.isArray(over)) return [...JSQR_URLS];
  const ok = over.filter((u) => typeof u === 'string' && /^https?:\/\/\S+$/i.test(u)).slice(0, MAX_URLS);
  return ok.length ? ok : [...JSQR_URLS];
}

let loading = null;

/** The decoder function, loading it on first use; null when no address gave a matching copy. */
export function loadJsQR() {
  if (typeof window.jsQR === 'function') return Promise.resolve(window.jsQR);
  if (!loading) {
    loading = (async () => {
      for (const url of jsqrUrls()) {
        try {
          await addScript(url);
          if (typeof window.jsQR === 'function') return window.jsQR;
        } catch {
          // blocked, missing or not matching the digest: try the next address
        }
      }
      return null;
    })();
    // a failed round may be retried later (the network may come back)
    loading.then((fn) => {
      if (!fn) loading = null;
    });
  }
  return loading;
}

function addScript(url) {
  return new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = url;
    s.integrity = JSQR_SRI;
    s.crossOrigin = 'anonymous';
    s.referrerPolicy = 'no-referrer';
    s.async = true;
    s.onload = () => resolve();
    s.onerror = () => {
      s.remove();
      reject(new Error('could not load ' + url));
    };
    document.head.append(s);
  });
}

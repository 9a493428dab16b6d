// Chat secrets inside texts: the one rule that finds a secret in whatever a user pastes or
// scans, and the link that carries one. Pure (no DOM), so `node --test` imports it.

/** A chat secret: 16 to 64 characters of the base64url alphabet. */
export const SECRET_RE = /^[A-Za-z0-9_-]{16,64}$/;

// The secret opens the text and ends it, or is followed by "&", "?" or white space.
const LEADING_SECRET = /^([A-Za-z0-9_-]{16,64})(?:[&?\s][\s\S]*)?$/;

/**
 * The chat secret in a full link, a bare fragment, an app link ("velquin:#…"), a URL-encoded
 * link or a bare secret; null when there is none.
 */
export function parseSecret(text) {
  let s = (text === null || text === undefined ? '' : String(text)).trim();
  if (/%23|%2f/i.test(s)) {
    try {
      s = decodeURIComponent(s);
    } catch {
      // a broken escape keeps the text as it was
    }
  }
  const hash = s.lastIndexOf('#');
  if (hash >= 0) s = s.slice(hash + 1);
  const m = LEADING_SECRET.exec(s.trim());
  return m ? m[1] : null;
}

/**
 * The link that carries a secret. Inside the app shells it is the web copy's address when
 * one is configured, else the app scheme; in a browser it is the page's own address
 * without its fragment.
 */
export function shareLink(secret, { inApp, webUrl, href }) {
  if (inApp) return (webUrl ? webUrl : 'velquin:') + '#' + secret;
  let base = String(href || '');
  try {
    const u = new URL(base);
    base = u.protocol === 'http:' || u.protocol === 'https:' ? u.origin + u.pathname + u.search : base.split('#')[0];
  } catch {
    base = base.split('#')[0];
  }
  return base + '#' + secret;
}

// The search engines the address bar can hand a search to. Each address holds "%s" where the
// words go. A script that runs before the bundle may add one more through window.VQ_WEB_ENGINE
// (an address text, or { name, url }), for a deployment's own engine or a test server.
// No DOM here: `node --test` imports this file.

export const ENGINES = Object.freeze([
  { id: 'ddg', name: 'DuckDuckGo', url: 'https://duckduckgo.com/?q=%s' },
  { id: 'startpage', name: 'Startpage', url: 'https://www.startpage.com/sp/search?query=%s' },
  { id: 'brave', name: 'Brave Search', url: 'https://search.brave.com/search?q=%s' },
  { id: 'ecosia', name: 'Ecosia', url: 'https://www.ecosia.org/search?q=%s' },
  { id: 'google', name: 'Google', url: 'https://www.google.com/search?q=%s' },
  { id: 'bing', name: 'Bing', url: 'https://www.bing.com/search?q=%s' },
].map((e) => Object.freeze(e)));

export const DEFAULT_ENGINE = 'ddg';
export const CUSTOM_ENGINE = 'custom';

// Words beyond this are cut: no engine reads a query the length of an essay.
export const QUERY_MAX = 500;

const TEMPLATE_RE = /^https?:\/\/[^\s/?#]+[^\s]*%s[^\s]*$/i;

/** The added engine from a deployment value, or null when the value is unusable. */
export function customEngine(over) {
  const raw = typeof over === 'string' ? { url: over } : over && typeof over === 'object' ? over : null;
  if (!raw || typeof raw.url !== 'string' || raw.url.length > 1000 || !TEMPLATE_RE.test(raw.url)) return null;
  const name = typeof raw.name === 'string' && raw.name.trim() ? raw.name.trim().slice(0, 40) : 'Custom';
  return Object.freeze({ id: CUSTOM_ENGINE, name, url: raw.url });
}

/** The engines offered: the built-in ones, then the added one when there is one. */
export function engineList(over) {
  const extra = customEngine(over);
  return extra ? [...ENGINES, extra] : ENGINES.slice();
}

/** The engine with that id, else the default one. */
export function pickEngine(id, list = ENGINES) {
  return list.find((e) => e.id === id) || list.find((e) => e.id === DEFAULT_ENGINE) || ENGINES[0];
}

// A half of a surrogate pair on its own (pasted text, or a cut through a pair) cannot be encoded.
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

/** The history's name for a search, as a browser titles a results page. */
export function searchName(words, engine) {
  const w = String(words === null || words === undefined ? '' : words).trim().slice(0, 60);
  return engine && engine.name ? `${w} – ${engine.name}` : w;
}

/** The engine's address for the words (cut to QUERY_MAX), encoded as one query value. */
export function searchUrl(engine, words) {
  const e = engine && typeof engine.url === 'string' ? engine : pickEngine(DEFAULT_ENGINE);
  const text = String(words === null || words === undefined ? '' : words).slice(0, QUERY_MAX);
  const q = encodeURIComponent(text.replace(LONE_SURROGATE, '\ufffd'));
  return e.url.replace('%s', () => q);
}

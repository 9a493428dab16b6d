// Which links in a text are videos that can play inside the chat, and the player address for
// each. Only an id that passes a strict pattern ever goes into a player address, so a crafted
// link cannot point the player anywhere else. The player bases are deployment values: a script
// that runs before the bundle may replace them through window.VQ_VIDEO ({ youtube, vimeo }).
// No DOM here: `node --test` imports this file.
import { linkParts } from '../app/timeline/links.js';

const G = typeof window !== 'undefined' ? window : globalThis;

export const DEFAULT_VIDEO = Object.freeze({
  youtube: 'https://www.youtube-nocookie.com/embed/',
  vimeo: 'https://player.vimeo.com/video/',
});

// A base is a plain http(s) address ending in "/", with no query or fragment.
const BASE_RE = /^https?:\/\/[^\s?#"'<>\\]+\/$/i;

/** Each base of the override that is a plain http(s) folder address replaces the built-in one. */
export function pickVideoBases(over) {
  const out = { ...DEFAULT_VIDEO };
  if (over && typeof over === 'object') {
    for (const k of Object.keys(DEFAULT_VIDEO)) {
      const v = over[k];
      if (typeof v === 'string' && BASE_RE.test(v.trim())) out[k] = v.trim();
    }
  }
  return Object.freeze(out);
}

export const VIDEO_BASES = pickVideoBases(G.VQ_VIDEO);

const YT_ID_RE = /^[A-Za-z0-9_-]{11}$/;
const VIMEO_ID_RE = /^[0-9]{1,12}$/;
const YT_HOSTS = new Set(['youtube.com', 'www.youtube.com', 'm.youtube.com', 'music.youtube.com']);
const VIMEO_HOSTS = new Set(['vimeo.com', 'www.vimeo.com', 'player.vimeo.com']);
const FILE_RE = /\.(mp4|webm|mov|m4v)$/i;
const START_MAX = 24 * 3600;

export const SITE_NAMES = Object.freeze({ youtube: 'YouTube', vimeo: 'Vimeo', file: 'Video' });

/** A start time as YouTube writes it ("90", "90s", "1m30s", "1h2m3s") in whole seconds, or 0. */
export function startSeconds(v) {
  const m = /^(?:(\d{1,2})h)?(?:(\d{1,4})m)?(?:(\d{1,5})s?)?$/.exec(String(v || ''));
  if (!m || !(m[1] || m[2] || m[3])) return 0;
  const s = (Number(m[1]) || 0) * 3600 + (Number(m[2]) || 0) * 60 + (Number(m[3]) || 0);
  return s > 0 && s <= START_MAX ? s : 0;
}

function parse(url) {
  try {
    const u = new URL(url);
    if (u.protocol !== 'https:' && u.protocol !== 'http:') return null;
    if (u.username || u.password) return null; // an address with credentials is no plain video link
    return u;
  } catch {
    return null;
  }
}

function youtube(u) {
  const host = u.hostname.toLowerCase();
  let id = '';
  if (host === 'youtu.be') {
    id = (/^\/([^/]+)\/?$/.exec(u.pathname) || [])[1] || '';
  } else if (YT_HOSTS.has(host)) {
    if (u.pathname === '/watch' || u.pathname === '/watch/') id = u.searchParams.get('v') || '';
    else id = (/^\/(?:shorts|embed|live)\/([^/]+)\/?$/.exec(u.pathname) || [])[1] || '';
  } else return null;
  if (!YT_ID_RE.test(id)) return null;
  const tall = /^\/shorts\//.test(u.pathname);
  return { site: 'youtube', id, tall, start: startSeconds(u.searchParams.get('t') || u.searchParams.get('start')) };
}

function vimeo(u) {
  const host = u.hostname.toLowerCase();
  if (!VIMEO_HOSTS.has(host)) return null;
  const re = host === 'player.vimeo.com' ? /^\/video\/([^/]+)\/?$/ : /^\/([^/]+)\/?$/;
  const id = (re.exec(u.pathname) || [])[1] || '';
  return VIMEO_ID_RE.test(id) ? { site: 'vimeo', id, tall: false, start: 0 } : null;
}

function file(u) {
  if (!FILE_RE.test(u.pathname)) return null;
  return { site: 'file', id: '', tall: false, start: 0, src: u.href };
}

/**
 * The video a link points to: { site: "youtube" | "vimeo" | "file", id, tall, start, src?, url,
 * host }, or null. `url` is the link as found; `src` the address of a direct video file; `tall`
 * marks an upright short; `start` the second to start at.
 */
export function videoOfUrl(url) {
  const u = parse(url);
  if (!u) return null;
  const v = youtube(u) || vimeo(u) || file(u);
  return v && { ...v, url: u.href, host: u.hostname.toLowerCase() };
}

/** The first link of a text that plays as a video, or null. */
export function videoLinkOf(text) {
  if (typeof text !== 'string' || !text) return null;
  // a cheap look before splitting: most texts have no link at all
  if (!/https?:\/\/|www\./i.test(text)) return null;
  for (const p of linkParts(text)) {
    if (!p.url) continue;
    const v = videoOfUrl(p.url);
    if (v) return v;
  }
  return null;
}

/** The address the inline player loads: the site's privacy-friendly player, or the file itself. */
export function playerUrl(v, bases = VIDEO_BASES) {
  if (!v) return '';
  if (v.site === 'file') return v.src;
  if (v.site === 'youtube' && YT_ID_RE.test(v.id)) {
    return bases.youtube + v.id + '?autoplay=1&rel=0' + (v.start ? '&start=' + v.start : '');
  }
  if (v.site === 'vimeo' && VIMEO_ID_RE.test(v.id)) return bases.vimeo + v.id + '?autoplay=1';
  return '';
}

// Sorting a chat's messages into the gallery's three lists in one pass, newest first:
// photos and videos, the links of the texts, and every other file. Pure: `node --test`
// imports it.
import { linkParts } from '../app/timeline/links.js';

const isMedia = (m) => (m.att.kind === 'img' || m.att.kind === 'video') && !(m.card && m.card.type === 'sticker');

/**
 * { media, links, docs }: media and docs are messages; links are { url, label, m }, one per
 * link in the order of the texts (newest message first, a message's links in reading order).
 */
export function collectGallery(msgs) {
  const media = [];
  const links = [];
  const docs = [];
  const list = Array.isArray(msgs) ? msgs : [];
  for (let i = list.length - 1; i >= 0; i--) {
    const m = list[i];
    if (!m || typeof m !== 'object') continue;
    if (m.att && typeof m.att === 'object') {
      if (isMedia(m)) media.push(m);
      else if (!(m.card && m.card.type === 'sticker')) docs.push(m);
    }
    if (typeof m.text === 'string' && m.text) {
      for (const p of linkParts(m.text)) if (p.url) links.push({ url: p.url, label: p.label || p.url, m });
    }
  }
  // arrival order is nearly time order (catch-up brings older messages late): a stable sort
  // puts those in place and keeps a message's links in reading order
  const newest = (a, b) => (Number(b.ts) || 0) - (Number(a.ts) || 0);
  media.sort(newest);
  docs.sort(newest);
  links.sort((a, b) => newest(a.m, b.m));
  return { media, links, docs };
}

/** The newest `n` photos and videos whose bytes are on this device, newest first (Group info's strip). */
export function latestMedia(msgs, n) {
  const out = [];
  const list = Array.isArray(msgs) ? msgs : [];
  for (let i = list.length - 1; i >= 0 && out.length < n; i--) {
    const m = list[i];
    if (m && m.att && typeof m.att === 'object' && isMedia(m) && m.att.url && m.att.state === 'done') out.push(m);
  }
  return out;
}

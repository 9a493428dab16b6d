// Small pictures of a chat's photos and videos, made from the bytes already on this device,
// for the gallery's grid and Group info's strip.
import { h, icEl } from '../core/dom.js';
import { dayLabel, fmtT, fmtTime } from '../core/format.js';

/** What a tile is called: "Photo trip.jpg, Today, 14:03". */
export const mediaLabel = (m) => (m.att.kind === 'video' ? 'Video ' : 'Photo ') + m.att.name + ', ' + dayLabel(m.ts) + ', ' + fmtTime(m.ts);

const here = (att) => !!att && att.state === 'done' && !!att.url;

/** Fills a tile with its picture: the photo itself, or a video's first frame and length. */
export function fillThumb(tile, att) {
  if (!here(att)) return;
  if (att.kind === 'video') {
    // the first frame, without sound; only the metadata and that frame are read
    const v = h('video', { class: 'gal-thumb', src: att.url + '#t=0.1', muted: true, playsinline: true, preload: 'metadata', tabindex: '-1', 'aria-hidden': 'true' });
    v.muted = true;
    const len = h('span', { class: 'gal-len', 'aria-hidden': 'true' });
    v.addEventListener('loadedmetadata', () => {
      if (Number.isFinite(v.duration) && v.duration > 0) len.textContent = fmtT(Math.round(v.duration));
    }, { once: true });
    v.addEventListener('error', () => v.remove(), { once: true });
    tile.prepend(v);
    tile.append(len);
    return;
  }
  const img = h('img', { class: 'gal-thumb', src: att.url, alt: '', decoding: 'async', draggable: 'false' });
  img.addEventListener('error', () => img.remove(), { once: true });
  tile.prepend(img);
}

/**
 * An empty tile for a message's photo or video: the kind's icon until its picture is filled
 * in, and a play mark on videos. Tiles of files not on this device stay as they are.
 */
export function tileEl(m, label, onPick) {
  const att = m.att;
  const tile = h(
    'button',
    {
      type: 'button',
      class: 'gal-tile' + (att.kind === 'video' ? ' is-video' : '') + (here(att) ? '' : ' not-here'),
      'aria-label': label,
      title: label,
      onclick: (e) => {
        e.stopPropagation();
        onPick(m);
      },
    },
    h('span', { class: 'gal-ph', 'aria-hidden': 'true' }, icEl(att.kind === 'video' ? 'video' : 'image', 22)),
    att.kind === 'video' ? h('span', { class: 'gal-playmark', 'aria-hidden': 'true' }, icEl('play', 16)) : null,
  );
  return tile;
}

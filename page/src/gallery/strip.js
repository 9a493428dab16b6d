// Group info's strip of the chat's newest photos and videos, under the row that opens the
// gallery. Each picture opens full screen.
import { h } from '../core/dom.js';
import { latestMedia } from './collect.js';
import { fillThumb, mediaLabel, tileEl } from './thumbs.js';
import { openMedia } from './viewer.js';

export const STRIP_MAX = 6;

/** The strip for a chat, or null when none of its photos or videos is on this device. */
export function galleryStrip(room) {
  const list = room && Array.isArray(room.msgs) ? latestMedia(room.msgs, STRIP_MAX) : [];
  if (!list.length) return null;
  return h(
    'div',
    { class: 'gal-strip', role: 'list', 'aria-label': 'Newest photos and videos' },
    list.map((m) => {
      const tile = tileEl(m, mediaLabel(m), openMedia);
      fillThumb(tile, m.att);
      return h('div', { class: 'gal-cell', role: 'listitem' }, tile);
    }),
  );
}

// The letter badge that stands for a site: the app never fetches a site's icon, since that
// would tell a third party which pages are in the history and favourites.
import { h, icEl } from '../core/dom.js';
import { colorFor } from '../core/format.js';
import { hostOf } from './records.js';

export function siteBadge(url, name, cls = 'wb-badge') {
  const host = hostOf(url);
  const first = String(name || '').trim()[0] || host[0] || '';
  // a letter where there is one; a number address (127.0.0.1) gets the globe
  const el = /\p{L}/u.test(first)
    ? h('span', { class: cls, 'aria-hidden': 'true', text: first.toUpperCase() })
    : h('span', { class: cls, 'aria-hidden': 'true' }, icEl('globe', cls.includes('big') ? 26 : 18));
  el.style.background = colorFor(host);
  return el;
}

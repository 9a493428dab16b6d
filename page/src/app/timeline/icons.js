// Icon shapes the timeline, composer and voice recorder need beyond the page's base set.
// Added to the shared table (without replacing a shape already there), so `icEl` draws them.
import { ICONS } from '../../core/icons.js';

const EXTRA = {
  poll: '<path d="M5 20V11M12 20V4M19 20v-6"/>',
  chevronUp: '<path d="m6 15 6-6 6 6"/>',
  mail: '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="m3.5 6.5 8.5 6.5 8.5-6.5"/>',
  contact: '<rect x="3.5" y="4" width="17" height="16" rx="2.5"/><circle cx="12" cy="10" r="2.8"/><path d="M7.5 17a4.5 4.5 0 0 1 9 0"/>',
  headphones: '<path d="M4 16v-3a8 8 0 0 1 16 0v3"/><rect x="3" y="14" width="4.5" height="6.5" rx="1.5"/><rect x="16.5" y="14" width="4.5" height="6.5" rx="1.5"/>',
  sticker: '<path d="M20 12.5V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h6.5z"/><path d="M12.5 20v-5.5a2 2 0 0 1 2-2H20"/><path d="M9 9.5h.01M14.5 9.5h.01"/>',
};

for (const [name, shape] of Object.entries(EXTRA)) {
  if (!Object.prototype.hasOwnProperty.call(ICONS, name)) ICONS[name] = shape;
}

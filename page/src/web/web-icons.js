// Icon shapes the browser needs beyond the page's base set, added to the shared table (without
// replacing a shape already there), so `icEl` draws them.
import { ICONS } from '../core/icons.js';

const EXTRA = {
  home: '<path d="M4 11 12 4l8 7v9a1 1 0 0 1-1 1h-5v-6h-4v6H5a1 1 0 0 1-1-1z"/>',
  external: '<path d="M14 4h6v6M20 4l-9 9"/><path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>',
  incognito: '<path d="M3 11h18M6 11l1.6-5.2A1.2 1.2 0 0 1 9 5l3 1 3-1a1.2 1.2 0 0 1 1.4.8L18 11"/><circle cx="7.5" cy="16.5" r="2.5"/><circle cx="16.5" cy="16.5" r="2.5"/><path d="M10 16.5a2.5 2.5 0 0 1 4 0"/>',
};

for (const [name, shape] of Object.entries(EXTRA)) {
  if (!Object.prototype.hasOwnProperty.call(ICONS, name)) ICONS[name] = shape;
}

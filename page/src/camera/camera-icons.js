// Icon shapes the camera needs beyond the page's base set, added to the shared table without
// replacing a shape already there.
import { ICONS } from '../core/icons.js';

const EXTRA = {
  // a camera with the two arrows of turning it round
  camSwitch:
    '<path d="M4 8h3l2-3h6l2 3h3a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V9a1 1 0 0 1 1-1z"/>' +
    '<path d="M8.6 12.6a3.5 3.5 0 0 1 6.4-1.1M15.4 14.4a3.5 3.5 0 0 1-6.4 1.1"/><path d="M15.3 9.4v2.3H13M8.7 17.6v-2.3H11"/>',
};

for (const [name, shape] of Object.entries(EXTRA)) {
  if (!Object.prototype.hasOwnProperty.call(ICONS, name)) ICONS[name] = shape;
}

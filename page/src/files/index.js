// Files in the page: sending, the safe handing out of received bytes, keeping, saving,
// sharing and drawing attachments. The room engine takes the naming, typing and keeping
// rules straight from here; the screens get the rest through their hooks.
import { hooks } from '../core/hooks.js';
import { sendBlob } from './send.js';
import { saveAtt } from './save.js';
import { shareAtt } from './share.js';
import { attEl } from './att-view.js';
import { openLightbox } from './lightbox.js';

Object.assign(hooks, { sendBlob, saveAtt, shareAtt, attEl, openLightbox });

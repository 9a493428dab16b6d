// The file screens: sending, saving, sharing and drawing attachments, and the photo view,
// offered to the other screens through their hooks. What the room engine keeps of a file
// (names and types, bytes, keeping) sits below it in page/src/files.
import { hooks } from '../../core/hooks.js';
import { sendBlob } from './send.js';
import { saveAtt } from './save.js';
import { shareAtt } from './share.js';
import { attEl } from './att-view.js';
import { openLightbox } from './lightbox.js';

Object.assign(hooks, { sendBlob, saveAtt, shareAtt, attEl, openLightbox });

// Giving an attachment its bytes. Only media keep their own type, so a received file can
// never open as a web page inside the chat: everything else is handed out as plain bytes.
import { showsAsMedia } from './types.js';

const BYTES = 'application/octet-stream';

export function setAttBlob(att, blob) {
  if (!att || !blob) return;
  if (att.url) {
    try {
      URL.revokeObjectURL(att.url);
    } catch {
      /* already released */
    }
  }
  const type = showsAsMedia(att.kind, att.mime) ? att.mime : BYTES;
  const b = blob.type === type ? blob : new Blob([blob], { type });
  att.blob = b;
  att.url = URL.createObjectURL(b);
  att.gone = false;
}

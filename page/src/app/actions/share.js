// Sharing through the system: a file to the share sheet (saved where the sheet cannot take
// it), text to the share sheet, copied instead when that fails for any reason but the user
// closing the sheet.
import { shareAtt } from '../files/share.js';
import { copyText } from './copy.js';
import { bodyOf, fileHere } from './rules.js';

export async function shareMsg(m) {
  if (!m) return;
  if (fileHere(m)) {
    await shareAtt(m.att);
    return;
  }
  const text = bodyOf(m);
  try {
    if (typeof navigator.share !== 'function') throw new Error('no share sheet');
    await navigator.share({ text });
  } catch (e) {
    if (!e || e.name !== 'AbortError') await copyText(text);
  }
}

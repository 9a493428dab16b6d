// Sharing a file through the system share sheet, or saving it where the sheet cannot take it.
import { safeName } from '../../files/types.js';
import { saveAtt } from './save.js';

let filesShareable = null;

/** Whether the share sheet takes files: asked once about a one-byte text file. */
export function canShareFiles() {
  if (filesShareable === null) {
    try {
      filesShareable =
        typeof navigator.share === 'function' &&
        typeof navigator.canShare === 'function' &&
        navigator.canShare({ files: [new File(['x'], 'x.txt', { type: 'text/plain' })] });
    } catch {
      filesShareable = false;
    }
  }
  return filesShareable;
}

export async function shareAtt(att) {
  if (!att || !att.blob) return;
  const name = safeName(att.name);
  let file = null;
  try {
    file = new File([att.blob], name, { type: att.mime || '' });
  } catch {
    file = null;
  }
  if (file && canShareFiles() && navigator.canShare({ files: [file] })) {
    try {
      await navigator.share({ files: [file], title: name });
      return;
    } catch (e) {
      if (e && e.name === 'AbortError') return; // the user closed the sheet
    }
  }
  await saveAtt(att);
}

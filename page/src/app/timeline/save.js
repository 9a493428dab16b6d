// Saving a file the page made (a calendar export, a call recording) like any received file.
import { saveAtt } from '../files/save.js';

export function saveBlob(blob, name, mime) {
  saveAtt({ kind: 'file', name, mime, size: blob.size, dur: 0, blob, state: 'done', gone: false });
}

/** Copies a text to the clipboard; gives whether the browser allowed it. */
export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

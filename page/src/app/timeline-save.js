// Saving a file the timeline made (the calendar export) like any other file: through the
// files feature when it is there, else as a plain browser download.
import { h } from '../core/dom.js';
import { callHook, hooks } from '../core/hooks.js';

const LINK_LIFE_MS = 2000;

export function saveBlob(blob, name, mime) {
  if (typeof hooks.saveAtt === 'function') {
    callHook('saveAtt', { kind: 'file', name, mime, size: blob.size, dur: 0, blob, state: 'done', gone: false });
    return;
  }
  const url = URL.createObjectURL(blob);
  const a = h('a', { href: url, download: name, rel: 'noopener', hidden: true });
  document.body.append(a);
  a.click();
  setTimeout(() => {
    a.remove();
    URL.revokeObjectURL(url);
  }, LINK_LIFE_MS);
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

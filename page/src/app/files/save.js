// Saving a file: through the app shell's file channel inside the desktop host or the phone
// shell, else as a browser download.
import { h } from '../../core/dom.js';
import { toast } from '../../core/ui.js';
import { DESK, IN_APP } from '../../core/env.js';
import { nat } from '../../core/nat.js';
import { saveThroughShell } from '../../core/shell-save.js';
import { safeName } from '../../files/types.js';

const LINK_LIFE_MS = 2000;
const FAILED = 'Could not save the file. Allow storage access for the app and try again.';

function download(blob, url, name) {
  const own = !url;
  const href = url || URL.createObjectURL(blob);
  const a = h('a', { href, download: name, rel: 'noopener', hidden: true });
  document.body.append(a);
  a.click();
  setTimeout(() => {
    a.remove();
    if (own) URL.revokeObjectURL(href);
  }, LINK_LIFE_MS);
}

/** Saves an attachment whose bytes are on this device. */
export async function saveAtt(att) {
  if (!att || !att.blob) return;
  const name = safeName(att.name);
  if (DESK || IN_APP) {
    toast('Saving ' + name + '…');
    const ok = await saveThroughShell(nat, att.blob, name, att.mime || 'application/octet-stream');
    toast(ok ? 'Saved to Download / Velquin' : FAILED);
    return;
  }
  download(att.blob, att.url, name);
  toast('Saving ' + name);
}

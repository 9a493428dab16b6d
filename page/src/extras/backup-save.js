// Saving the backup file like any file: through the app shell's file channel (under the
// desktop host it lands in the Downloads folder), else as a browser download.
import { h } from '../core/dom.js';
import { DESK, IN_APP } from '../core/env.js';
import { nat } from '../core/nat.js';
import { saveThroughShell } from '../core/shell-save.js';

const TYPE = 'application/octet-stream';
const URL_LIFE_MS = 60000;

/** Hands the bytes over under the name; throws when the app shell could not save them. */
export async function saveBackupFile(bytes, name) {
  const blob = new Blob([bytes], { type: TYPE });
  if (DESK || IN_APP) {
    if (!(await saveThroughShell(nat, blob, name, TYPE))) throw new Error('the file could not be saved');
    return;
  }
  const url = URL.createObjectURL(blob);
  const a = h('a', { href: url, download: name, rel: 'noopener', hidden: true });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), URL_LIFE_MS);
}

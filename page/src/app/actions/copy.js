// Copying one message: a file on this device goes into the paste chip (a photo also onto the
// system clipboard, where allowed), text onto the system clipboard.
import { toast } from '../../core/ui.js';
import { writeImage, writeText } from './clipboard.js';
import { setClip } from './paste-chip.js';
import { bodyOf, fileHere, COPIED_FILE, COPY_REFUSED } from './rules.js';

export async function copyMsg(m) {
  if (!m) return;
  if (fileHere(m)) {
    setClip(m);
    toast(COPIED_FILE);
    if (m.att.kind === 'img') await writeImage(m.att.blob);
    return;
  }
  await copyText(bodyOf(m));
}

/** Text onto the clipboard, with "Copied" or the refusal. */
export async function copyText(text) {
  const ok = await writeText(text);
  toast(ok ? 'Copied' : COPY_REFUSED);
  return ok;
}

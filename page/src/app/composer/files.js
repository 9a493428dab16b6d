// Files from the composer (pasted, dropped, picked, recorded) go out through the files feature.
import { h } from '../../core/dom.js';
import { MAX_FILE } from '../../core/constants.js';
import { sendBlob } from '../files/send.js';

/** The largest file the composer can send. */
export const sendLimit = () => MAX_FILE;

/** Sends one file to a chat as a new message: (room, blob, name, kind, duration in s). */
export const sendFile = (room, blob, name, kind, dur) => sendBlob(room, blob, name, kind, dur);

/** Opens the system's file picker; `onFile` gets each chosen file in order. */
export function pickInput(accept, multiple, onFile) {
  const input = h('input', { type: 'file', accept: accept || null, multiple: !!multiple, hidden: true });
  input.addEventListener('change', async () => {
    const files = [...(input.files || [])];
    input.remove();
    for (const f of files) await onFile(f);
  });
  input.addEventListener('cancel', () => input.remove());
  document.body.append(input);
  input.click();
}

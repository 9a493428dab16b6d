// Files from the composer (pasted, dropped, picked, recorded) go out through the files
// feature. Until that feature is part of the page, small files ride inline in the message.
import { h } from '../core/dom.js';
import { toast } from '../core/ui.js';
import { fmtSize } from '../core/format.js';
import { INLINE_MAX, MAX_FILE } from '../core/constants.js';
import { callHook, hooks } from '../core/hooks.js';
import { deps } from '../relay/room-deps.js';
import { cancelBar, replyRecord } from './composer-bar.js';

const SHOWN_IMG_RE = /^image\/(png|jpe?g|gif|webp|bmp|avif|heic|heif)$/;

export const kindFor = (mime) => (SHOWN_IMG_RE.test(mime) ? 'img' : mime.startsWith('video/') ? 'video' : 'file');

/** The largest file that sendFile takes now: small while files ride inline in the message. */
export const sendLimit = () => (typeof hooks.sendBlob === 'function' ? MAX_FILE : INLINE_MAX);

/** Sends one file to a chat as a new message: (room, blob, name, kind, duration in s). */
export async function sendFile(room, blob, name, kind, dur) {
  if (typeof hooks.sendBlob === 'function') return callHook('sendBlob', room, blob, name, kind, dur);
  if (!room || !blob) return undefined;
  const safe = deps.safeName(name || 'file');
  if (!blob.size) {
    toast('That file is empty');
    return undefined;
  }
  if (blob.size > INLINE_MAX) {
    toast('Too large. The limit is ' + fmtSize(INLINE_MAX) + ' per file.');
    return undefined;
  }
  const mime = deps.mimeFor(blob.type, safe);
  const reply = replyRecord();
  cancelBar();
  const bytes = new Uint8Array(await blob.arrayBuffer());
  return room.sendMsg({
    text: '', att: { kind: kind || kindFor(mime), name: safe, mime, size: bytes.length, dur: dur || 0 }, bytes, blob, reply,
  });
}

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

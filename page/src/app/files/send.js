// Sending a file as a new message: inline through the relay up to the inline limit, else
// announced with a transfer id and fetched from this device by each receiver.
import { INLINE_MAX, MAX_FILE } from '../../core/constants.js';
import { toast } from '../../core/ui.js';
import { fmtSize } from '../../core/format.js';
import { b64u, rnd } from '../../core/bytes.js';
import { cancelBar, replyRecord } from '../composer/bar.js';
import { safeName, mimeFor, kindFor } from '../../files/types.js';

/** A new transfer id: 9 random bytes, base64url. */
export const newTransferId = () => b64u(rnd(9));

const canDirect = () => typeof window.RTCPeerConnection === 'function';

/** (room, blob, name, kind, duration in s) → the new message, or undefined when refused. */
export async function sendBlob(room, blob, name, kind, dur) {
  if (!room || !blob) return undefined;
  const safe = safeName(name || 'file');
  if (!blob.size) {
    toast('That file is empty');
    return undefined;
  }
  if (blob.size > MAX_FILE) {
    toast('Too large. The limit is ' + fmtSize(MAX_FILE) + ' per file.');
    return undefined;
  }
  const mime = mimeFor(blob.type, safe);
  const att = { kind: kind || kindFor(mime), name: safe, mime, size: blob.size, dur: dur || 0 };
  if (blob.size > INLINE_MAX && !canDirect()) {
    toast('This browser cannot send big files. Try Chrome, Safari or Firefox.');
    return undefined;
  }
  const reply = replyRecord();
  cancelBar();
  if (blob.size <= INLINE_MAX) {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return room.sendMsg({ text: '', att, bytes, blob, reply });
  }
  att.p2p = newTransferId();
  return room.sendMsg({ text: '', att, blob, reply });
}

// Saving a file through the app shell's file channel: "m" with the type, "o" with the name,
// the bytes in pieces as standard base64 in "w", then "c".
//
// The desktop host answers "o" with "ok", a line break and the id of the save it opened; each
// "w" then carries that id, a line break and the piece, and "c" carries the id, so that two
// windows saving at the same time never write into each other's file. The phone shell answers
// a plain "ok" and takes the pieces alone.

export const SAVE_PIECE = 768 * 1024;
// Bytes turned into text at once, so that no one conversion grows large; a multiple of 3, so
// that the texts of the steps join without fill characters in between.
const B64_STEP = 8190;

export function base64Of(bytes) {
  let out = '';
  for (let i = 0; i < bytes.length; i += B64_STEP) {
    out += btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + B64_STEP)));
  }
  return out;
}

/**
 * The save's id from the answer to "o": the text after "ok" and a line break, '' for the
 * plain "ok" of a shell without ids, null when the file could not be opened.
 */
export function slotFromAnswer(answer) {
  if (answer === 'ok') return '';
  if (typeof answer !== 'string' || !answer.startsWith('ok\n')) return null;
  const id = answer.slice(3);
  return id && !/\s/.test(id) ? id : null;
}

const withSlot = (slot, text) => (slot ? slot + '\n' + text : text);

/**
 * Hands a blob to the shell under the name, piece by piece: only one piece is read at a time,
 * so a big file never sits in memory whole. send(command, data) gives the shell's answer.
 * True when every step answered "ok"; a failed save is closed once more.
 */
export async function saveThroughShell(send, blob, name, mime) {
  send('m', mime || 'application/octet-stream');
  const slot = slotFromAnswer(send('o', name));
  if (slot === null) {
    send('c', '');
    return false;
  }
  try {
    for (let at = 0; at < blob.size; at += SAVE_PIECE) {
      const piece = new Uint8Array(await blob.slice(at, at + SAVE_PIECE).arrayBuffer());
      if (send('w', withSlot(slot, base64Of(piece))) !== 'ok') throw new Error('refused');
    }
    if (send('c', slot) !== 'ok') throw new Error('refused');
    return true;
  } catch {
    send('c', slot);
    return false;
  }
}

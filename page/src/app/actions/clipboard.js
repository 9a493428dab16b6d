// The system clipboard: text, and a PNG copy of a picture. Refusals are answers, not errors.

/** Writes text to the system clipboard; false when the browser refuses. */
export async function writeText(text) {
  try {
    if (!navigator.clipboard || typeof navigator.clipboard.writeText !== 'function') return false;
    await navigator.clipboard.writeText(String(text));
    return true;
  } catch {
    return false;
  }
}

// Clipboards take pictures as PNG only; anything else is drawn once and encoded again.
async function asPng(blob) {
  if (blob.type === 'image/png') return blob;
  const bmp = await createImageBitmap(blob);
  try {
    const canvas = new OffscreenCanvas(bmp.width, bmp.height);
    canvas.getContext('2d').drawImage(bmp, 0, 0);
    return await canvas.convertToBlob({ type: 'image/png' });
  } finally {
    bmp.close();
  }
}

/** Tries to put a picture on the system clipboard; gives up silently where that is refused. */
export async function writeImage(blob) {
  try {
    if (typeof ClipboardItem !== 'function' || !navigator.clipboard || typeof navigator.clipboard.write !== 'function') return false;
    // The item takes a promise, so the write starts while the click still counts as the user's.
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': asPng(blob) })]);
    return true;
  } catch {
    return false;
  }
}

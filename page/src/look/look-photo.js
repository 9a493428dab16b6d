// A picked picture made into a wallpaper photo: decoded (so only real pictures pass), scaled
// down to a screen's size and stored as a JPEG, which keeps the file store small.
import { fitWithin } from './look-rules.js';

const MAX_SIDE = 2560;
const MAX_INPUT = 60 * 1024 * 1024;
const QUALITY = 0.86;

function canvasOf(width, height) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(width, height);
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

function encode(canvas) {
  if (typeof canvas.convertToBlob === 'function') return canvas.convertToBlob({ type: 'image/jpeg', quality: QUALITY });
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', QUALITY));
}

/** The wallpaper blob made from a picked file, or null when it is no picture this browser can read. */
export async function shrinkPhoto(file) {
  if (!(file instanceof Blob) || file.size === 0 || file.size > MAX_INPUT) return null;
  let bitmap = null;
  try {
    bitmap = await createImageBitmap(file);
    const { width, height } = fitWithin(bitmap.width, bitmap.height, MAX_SIDE);
    const canvas = canvasOf(width, height);
    const ctx = canvas.getContext('2d');
    // a transparent picture gets a white ground instead of black in the JPEG
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, width, height);
    ctx.drawImage(bitmap, 0, 0, width, height);
    const blob = await encode(canvas);
    return blob && blob.size ? blob : null;
  } catch {
    return null;
  } finally {
    if (bitmap) bitmap.close();
  }
}

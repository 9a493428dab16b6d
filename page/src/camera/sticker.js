// The sticker maker: a picked picture is fitted into a transparent square and sent as an image
// with the sticker card. WebP keeps the transparency small; a browser without a WebP encoder
// hands back PNG, and the file is named after what it really is.
import { toast } from '../core/ui.js';
import { active } from '../core/state.js';
import { deps } from '../relay/room-deps.js';
import { sendFile } from '../app/composer/files.js';
import { STICKER_PX, fitBox } from './sticker-fit.js';

const FAILED = 'Could not make a sticker from that picture';
const WEBP_QUALITY = 0.9;

// The decoded picture with its size, and how to free it. Only SVG, which the bitmap decoder
// does not take, goes through an image element: that element would also show a damaged file
// half drawn, and a sticker of half a picture is no sticker.
async function decode(file) {
  const svg = /^image\/svg\+xml$/i.test(file.type || '');
  if (typeof createImageBitmap === 'function' && !svg) {
    const bmp = await createImageBitmap(file);
    return { src: bmp, w: bmp.width, h: bmp.height, free: () => bmp.close() };
  }
  const url = URL.createObjectURL(file);
  const img = new Image();
  img.src = url;
  try {
    await img.decode();
  } finally {
    URL.revokeObjectURL(url);
  }
  return { src: img, w: img.naturalWidth, h: img.naturalHeight, free() {} };
}

// Whether anything at all shows: a picture that decodes to nothing but transparency is refused.
function showsSomething(g) {
  const px = g.getImageData(0, 0, STICKER_PX, STICKER_PX).data;
  for (let i = 3; i < px.length; i += 4) if (px[i]) return true;
  return false;
}

const encode = (canvas, type, quality) => new Promise((resolve) => canvas.toBlob(resolve, type, quality));

/** The sticker's bytes for a picture: WebP, else PNG; null when the picture cannot be used. */
export async function makeSticker(file) {
  const pic = await decode(file);
  try {
    const box = fitBox(pic.w, pic.h, STICKER_PX);
    if (!box) return null;
    const canvas = document.createElement('canvas');
    canvas.width = STICKER_PX;
    canvas.height = STICKER_PX;
    const g = canvas.getContext('2d');
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = 'high';
    g.drawImage(pic.src, box.x, box.y, box.w, box.h);
    if (!showsSomething(g)) return null;
    let blob = await encode(canvas, 'image/webp', WEBP_QUALITY);
    if (!blob || blob.type !== 'image/webp') blob = await encode(canvas, 'image/png');
    return blob && blob.size ? blob : null;
  } finally {
    pic.free();
  }
}

/** Makes a sticker of a picked picture and sends it to the open chat. */
export async function stickerSend(file) {
  const room = active;
  if (!room || !file) return;
  let blob = null;
  try {
    blob = await makeSticker(file);
  } catch {
    blob = null;
  }
  if (!blob) {
    toast(FAILED);
    return;
  }
  // The card rides with this file only: when the file is refused, the next message must not take it.
  const extra = { card: { type: 'sticker' } };
  deps.SEND_EXTRA = extra;
  try {
    await sendFile(room, blob, blob.type === 'image/webp' ? 'sticker.webp' : 'sticker.png', 'img');
  } finally {
    if (deps.SEND_EXTRA === extra) deps.SEND_EXTRA = null;
  }
}

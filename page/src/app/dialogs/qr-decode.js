// Reading QR codes from camera frames and pictures: the browser's own barcode detector
// first, the jsQR library where the browser has none.
import { loadJsQR } from './jsqr-load.js';

// Longest-side sizes a picture is tried at, in order; stop at the first that reads.
const PICTURE_SIDES = [1000, 600, 1600, 400, 2200, 280];
const MAX_UPSCALE = 4;
const BORDER = 0.08;
const FRAME_MAX_W = 900;

let detector; // undefined: not asked yet; null: none that reads QR codes

/** Nothing here can read QR codes: no built-in detector, and the library could not be loaded. */
export class QrReaderMissing extends Error {
  constructor() {
    super('the QR reader could not be loaded');
    this.name = 'QrReaderMissing';
  }
}

/** The built-in QR detector, or null when the browser has none (or cannot say). */
export async function qrDetector() {
  if (detector !== undefined) return detector;
  try {
    const BD = window.BarcodeDetector;
    const formats = BD ? await BD.getSupportedFormats() : [];
    detector = BD && formats.includes('qr_code') ? new BD({ formats: ['qr_code'] }) : null;
  } catch {
    detector = null;
  }
  return detector;
}

/** Starts loading the library early when it will be needed (the join dialog opens). */
export async function prepareDecoder() {
  if (!(await qrDetector())) loadJsQR({ retry: true });
}

/**
 * The text of a QR code on the canvas, or null when there is none. Throws QrReaderMissing when
 * nothing can read codes at all. retry: load the library again even if that just failed.
 */
export async function decodeCanvas(canvas, { retry = false } = {}) {
  const det = await qrDetector();
  if (det) {
    try {
      const codes = await det.detect(canvas);
      const hit = codes.find((c) => c && c.rawValue);
      if (hit) return hit.rawValue;
    } catch {
      // a failing detector counts as finding nothing
    }
  }
  // the library is fetched only for browsers without a detector
  const jsQR = det ? (typeof window.jsQR === 'function' ? window.jsQR : null) : await loadJsQR({ retry });
  if (!jsQR) {
    if (det) return null;
    throw new QrReaderMissing();
  }
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const { data, width, height } = ctx.getImageData(0, 0, canvas.width, canvas.height);
  try {
    const code = jsQR(data, width, height, { inversionAttempts: 'attemptBoth' });
    return code && typeof code.data === 'string' && code.data ? code.data : null;
  } catch {
    return null;
  }
}

/** Draws a camera frame scaled down to at most 900 pixels wide. */
export function frameCanvas(video, canvas = document.createElement('canvas')) {
  const w = video.videoWidth;
  const hgt = video.videoHeight;
  if (!w || !hgt) return null;
  const scale = Math.min(1, FRAME_MAX_W / w);
  canvas.width = Math.round(w * scale);
  canvas.height = Math.round(hgt * scale);
  canvas.getContext('2d', { willReadFrequently: true }).drawImage(video, 0, 0, canvas.width, canvas.height);
  return canvas;
}

/** A picture at a longest side (never more than 4 times up), on a white border of 8 %. */
export function pictureCanvas(img, side) {
  const w = img.naturalWidth || img.width;
  const hgt = img.naturalHeight || img.height;
  const scale = Math.min(side / Math.max(w, hgt), MAX_UPSCALE);
  const dw = Math.max(1, Math.round(w * scale));
  const dh = Math.max(1, Math.round(hgt * scale));
  const pad = Math.round(Math.max(dw, dh) * BORDER);
  const canvas = document.createElement('canvas');
  canvas.width = dw + 2 * pad;
  canvas.height = dh + 2 * pad;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  // smoothing blurs the module edges when enlarging; it only helps when shrinking
  ctx.imageSmoothingEnabled = scale < 1;
  if (scale < 1) ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(img, pad, pad, dw, dh);
  return canvas;
}

/**
 * The text of the first QR code found in a decoded picture, trying several sizes; or null.
 * Throws QrReaderMissing at once when the reader cannot be loaded (the user chose the picture,
 * so the library is asked for again even if it failed a moment ago).
 */
export async function decodePicture(img) {
  let retry = true;
  for (const side of PICTURE_SIDES) {
    const text = await decodeCanvas(pictureCanvas(img, side), { retry });
    retry = false;
    if (text) return text;
  }
  return null;
}

// Where a picture goes on a sticker: scaled so its longer side fills the square, centred, the
// rest left transparent. Pure, so the geometry is checked without a browser.

/** A sticker's side in pixels. */
export const STICKER_PX = 512;

/**
 * The rectangle, in whole pixels, that a w × h picture takes inside a `box` × `box` square;
 * null for a picture without a usable size.
 */
export function fitBox(w, h, box = STICKER_PX) {
  if (!(w > 0 && h > 0 && Number.isFinite(w) && Number.isFinite(h) && box > 0)) return null;
  const scale = box / Math.max(w, h);
  const fw = Math.min(box, Math.max(1, Math.round(w * scale)));
  const fh = Math.min(box, Math.max(1, Math.round(h * scale)));
  return { x: Math.floor((box - fw) / 2), y: Math.floor((box - fh) / 2), w: fw, h: fh };
}

// Drawing rule: a quiet zone of 4 modules, whole-pixel
// modules sized by the width, displayed at width x width.

export const QUIET_ZONE = 4;

/** Pixel size of one module for a symbol of `count` modules drawn at `width`. */
export function moduleSize(width, count) {
  return Math.max(1, Math.floor(width / (count + 2 * QUIET_ZONE)));
}

/**
 * Draws the module matrix (rows of dark/light flags) on the canvas: the canvas
 * becomes moduleSize * (count + 8) pixels square, filled light, dark modules
 * drawn; its displayed size is set to width x width pixels.
 */
export function drawModules(canvas, modules, { width, colorDark, colorLight }) {
  const count = modules.length;
  const px = moduleSize(width, count);
  const side = px * (count + 2 * QUIET_ZONE);
  canvas.width = side;
  canvas.height = side;
  if (canvas.style) {
    canvas.style.width = width + 'px';
    canvas.style.height = width + 'px';
  }
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = colorLight;
  ctx.fillRect(0, 0, side, side);
  ctx.fillStyle = colorDark;
  for (let r = 0; r < count; r++) {
    const row = modules[r];
    for (let c = 0; c < count; c++) {
      if (row[c]) ctx.fillRect((c + QUIET_ZONE) * px, (r + QUIET_ZONE) * px, px, px);
    }
  }
  return canvas;
}

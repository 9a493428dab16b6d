// QR code generator of the page: ISO/IEC 18004 byte mode, versions
// 1-40, levels L/M/Q/H, drawn on a canvas inside a given element. The encoding
// (text -> module matrix) needs no DOM; the bundle exposes QRCode as window.QRCode.

import { LEVELS } from './qr/tables.js';
import { chooseVersion, dataStream, interleave, textBytes } from './qr/data.js';
import { baseMatrix, chooseMask, applyMask } from './qr/matrix.js';
import { drawModules } from './qr/draw.js';

const DEFAULTS = { width: 256, colorDark: '#000000', colorLight: '#ffffff', correctLevel: LEVELS.M };

function checkLevel(level) {
  if (level === undefined || level === null) return LEVELS.M;
  if (level === 0 || level === 1 || level === 2 || level === 3) return level;
  throw new RangeError('bad QR correction level: ' + level);
}

/**
 * Encodes a text into a symbol: { version, level, mask, size, modules }, modules
 * being rows of booleans (true = dark). `mask` forces one mask instead of the
 * penalty choice (for tests). Throws "text too long for a QR code".
 */
export function encodeSymbol(text, level, mask) {
  const lvl = checkLevel(level);
  const bytes = textBytes(text);
  const version = chooseVersion(bytes.length, lvl);
  const codewords = interleave(dataStream(bytes, version, lvl), version, lvl);
  const base = baseMatrix(version, codewords);
  let chosen;
  let dark;
  if (mask === undefined) {
    ({ mask: chosen, dark } = chooseMask(base, lvl));
  } else {
    chosen = mask;
    dark = applyMask(base, lvl, mask);
  }
  const { size } = base;
  const modules = [];
  for (let r = 0; r < size; r++) {
    const row = new Array(size);
    for (let c = 0; c < size; c++) row[c] = dark[r * size + c] === 1;
    modules.push(row);
  }
  return { version, level: lvl, mask: chosen, size, modules };
}

/**
 * new QRCode(element, options | text): encodes options.text, draws it on a new
 * canvas, empties the element and puts the canvas in it; keeps `canvas` and
 * `modules`. Options: { text, width, height (unused), colorDark, colorLight, correctLevel }.
 */
export class QRCode {
  constructor(element, options) {
    const opts = typeof options === 'string' ? { text: options } : { ...(options || {}) };
    for (const k of Object.keys(DEFAULTS)) if (opts[k] === undefined || opts[k] === null) opts[k] = DEFAULTS[k];
    this.modules = QRCode.encode(opts.text ?? '', opts.correctLevel);
    const doc = (element && element.ownerDocument) || globalThis.document;
    this.canvas = drawModules(doc.createElement('canvas'), this.modules, opts);
    if (element) {
      while (element.firstChild) element.removeChild(element.firstChild);
      element.appendChild(this.canvas);
    }
  }

  /** The module matrix of a text (rows of dark/light flags); level defaults to M. */
  static encode(text, level) {
    return encodeSymbol(text, level).modules;
  }
}

QRCode.CorrectLevel = LEVELS;

export default QRCode;

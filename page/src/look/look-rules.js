// The appearance record and its choices, without a browser. "vq.look" holds one record
// { style, accent, size, wall }; whatever is stored there (an older page's record, a restored
// backup, garbage) is read through `cleanLook`, so every field is always one of the choices.

export const LOOK_KEY = 'vq.look';
/** The file-store key of the wallpaper photo: { blob }. */
export const WALL_KEY = 'look:wall';

export const STYLES = [
  ['classic', 'Classic'],
  ['glass', 'Glass'],
  ['flat', 'Flat'],
];

/** Message text sizes: id, name, font size in pixels. */
export const SIZES = [
  ['small', 'Small', 13],
  ['normal', 'Normal', 15],
  ['large', 'Large', 17],
  ['larger', 'Larger', 19],
];

/** Accent swatches; the first is the page's own blue. Each keeps white text readable on it. */
export const ACCENTS = [
  ['#4a9bd8', 'Blue'],
  ['#2f9ea3', 'Teal'],
  ['#3f9d57', 'Green'],
  ['#8a6fd8', 'Violet'],
  ['#d6548f', 'Pink'],
  ['#d9722c', 'Orange'],
  ['#d9484f', 'Red'],
  ['#657383', 'Graphite'],
];

/** Chat wallpapers: the built-in ones are drawn by the style sheet; "photo" is the user's own. */
export const WALLS = [
  ['none', 'None'],
  ['sky', 'Sky'],
  ['peach', 'Peach'],
  ['mint', 'Mint'],
  ['aurora', 'Aurora'],
  ['dots', 'Dots'],
  ['grid', 'Grid'],
  ['waves', 'Waves'],
  ['photo', 'Photo'],
];

export const DEFAULT_ACCENT = ACCENTS[0][0];
export const DEFAULT_LOOK = Object.freeze({ style: 'classic', accent: DEFAULT_ACCENT, size: 'normal', wall: 'none' });

const ids = (list) => new Set(list.map(([id]) => id));
const STYLE_IDS = ids(STYLES);
const SIZE_IDS = ids(SIZES);
const WALL_IDS = ids(WALLS);
const HEX = /^#[0-9a-f]{6}$/i;

const pick = (value, allowed, fallback) => (typeof value === 'string' && allowed.has(value) ? value : fallback);

/** A full, valid record from anything: each unknown or broken field takes its default. */
export function cleanLook(raw) {
  const look = { ...DEFAULT_LOOK };
  try {
    if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return look;
    look.style = pick(raw.style, STYLE_IDS, look.style);
    look.size = pick(raw.size, SIZE_IDS, look.size);
    look.wall = pick(raw.wall, WALL_IDS, look.wall);
    if (typeof raw.accent === 'string' && HEX.test(raw.accent)) look.accent = readableAccent(raw.accent);
  } catch {
    return { ...DEFAULT_LOOK };
  }
  return look;
}

/** The font size in pixels of a text size id. */
export const sizePx = (id) => (SIZES.find(([s]) => s === id) || SIZES[1])[2];

// ---------------------------------------------------------------- colours

const channels = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
const toHex = (rgb) => '#' + rgb.map((c) => Math.round(c).toString(16).padStart(2, '0')).join('');

/** Relative luminance (WCAG) of a "#rrggbb" colour, 0 for black to 1 for white. */
export function luminance(hex) {
  const [r, g, b] = channels(hex).map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// White text on the accent (buttons, the send button, badges) needs a contrast of about 3:1;
// the page's own blue sits right at that line.
const MAX_LUMINANCE = 0.3;

/**
 * The colour in lower case, darkened in small steps towards black until white text on it
 * stays readable. A pale custom colour becomes a deeper shade of itself.
 */
export function readableAccent(hex) {
  let rgb = channels(hex.toLowerCase());
  for (let i = 0; i < 40 && luminance(toHex(rgb)) > MAX_LUMINANCE; i++) rgb = rgb.map((c) => c * 0.93);
  return toHex(rgb);
}

// ---------------------------------------------------------------- photos

/** The size of a picture scaled down (never up) so that its longer side is at most `max`. */
export function fitWithin(width, height, max) {
  const w = Math.max(1, Math.round(Number(width) || 1));
  const hgt = Math.max(1, Math.round(Number(height) || 1));
  const scale = Math.min(1, max / Math.max(w, hgt));
  return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(hgt * scale)) };
}

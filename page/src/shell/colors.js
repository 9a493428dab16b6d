// Colours as computed styles give them, turned into what the status bar takes: "#rrggbb" and
// whether the colour is light or dark. Pure: no DOM.

const clamp = (v, hi) => Math.min(hi, Math.max(0, v));

// One channel: "128", "50%", "0.5" inside color(srgb …) (unit: 1 means full).
function channel(s, unit) {
  const v = parseFloat(s);
  if (!Number.isFinite(v)) return NaN;
  if (s.endsWith('%')) return clamp(Math.round((v / 100) * 255), 255);
  return clamp(Math.round(unit ? v * 255 : v), 255);
}

function alpha(s) {
  if (s === undefined) return 1;
  const v = parseFloat(s);
  if (!Number.isFinite(v)) return NaN;
  return clamp(s.endsWith('%') ? v / 100 : v, 1);
}

/**
 * { r, g, b, a } (channels 0–255, alpha 0–1) for "#rgb", "#rrggbb", "#rrggbbaa", "rgb(…)",
 * "rgba(…)" (comma or space syntax) and "color(srgb …)"; null for anything else.
 */
export function parseColor(text) {
  const s = String(text === null || text === undefined ? '' : text).trim().toLowerCase();
  if (s === 'transparent') return { r: 0, g: 0, b: 0, a: 0 };
  let m = /^#([0-9a-f]{3,8})$/.exec(s);
  if (m) {
    let hex = m[1];
    if (hex.length === 3 || hex.length === 4) hex = [...hex].map((c) => c + c).join('');
    if (hex.length !== 6 && hex.length !== 8) return null;
    const n = (i) => parseInt(hex.slice(i, i + 2), 16);
    return { r: n(0), g: n(2), b: n(4), a: hex.length === 8 ? n(6) / 255 : 1 };
  }
  let unit = false;
  m = /^rgba?\(([^()]*)\)$/.exec(s);
  if (!m) {
    m = /^color\(\s*srgb\s+([^()]*)\)$/.exec(s);
    unit = true;
  }
  if (!m) return null;
  const [rgb, a] = m[1].split('/');
  const parts = rgb.split(/[\s,]+/).filter(Boolean);
  let al = a;
  if (!unit && a === undefined && parts.length === 4) al = parts.pop();
  if (parts.length !== 3) return null;
  const [r, g, b] = parts.map((p) => channel(p, unit));
  const out = { r, g, b, a: alpha(al && al.trim()) };
  return [r, g, b, out.a].every(Number.isFinite) ? out : null;
}

const hex2 = (n) => n.toString(16).padStart(2, '0');

/** "#rrggbb" of a parsed colour (alpha left out). */
export const toHex = (c) => '#' + hex2(c.r) + hex2(c.g) + hex2(c.b);

// Relative luminance (sRGB); above this, dark text reads better than white on the colour.
const LIGHT_FROM = 0.179;

/** "light" or "dark": the shade of the colour. */
export function shadeOf(c) {
  const lin = (v) => {
    const s = v / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  const l = 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
  return l > LIGHT_FROM ? 'light' : 'dark';
}

/** The data of the "sb" command for a colour: "#rrggbb", a line break, "light" or "dark". */
export const statusBarData = (c) => toHex(c) + '\n' + shadeOf(c);

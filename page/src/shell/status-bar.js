// The phone's status bar takes the colour of the page's header, so the app reads as one
// surface: sent at start and whenever the theme, the accent or the system's light or dark
// mode changes, and when the open chat's header takes the place of the list's on a phone.
import { $ } from '../core/dom.js';
import { STATUS_BAR, shellCmd } from './contract.js';
import { parseColor, statusBarData } from './colors.js';

const SOLID = 0.5; // a background less opaque than this shows what is behind it
const PHONE = '(max-width: 760px)';
const WHITE = { r: 255, g: 255, b: 255, a: 1 };

let probe = null;
let sent = '';

// Colours in syntaxes the parser does not know (oklch, color-mix results) through a canvas,
// which gives them back as "#rrggbb" or "rgba(…)".
function colorOf(css) {
  const c = parseColor(css);
  if (c) return c;
  try {
    if (!probe) probe = document.createElement('canvas').getContext('2d');
    probe.fillStyle = '#000';
    probe.fillStyle = css;
    return parseColor(probe.fillStyle);
  } catch {
    return null;
  }
}

/** The colour the header shows: its own background or the first one behind it that is solid. */
export function headerColor() {
  const inChat = !!$('#app.in-chat') && matchMedia(PHONE).matches;
  const start = (inChat && $('.chat-head')) || $('.side-head') || document.body;
  for (let el = start; el; el = el.parentElement) {
    const c = colorOf(getComputedStyle(el).backgroundColor);
    if (c && c.a >= SOLID) return c;
  }
  return WHITE;
}

/** Sends the header's colour when it differs from what the shell has. */
export function syncStatusBar() {
  const data = statusBarData(headerColor());
  if (data === sent) return;
  sent = data;
  shellCmd(STATUS_BAR, data);
}

export function watchLook() {
  syncStatusBar();
  const root = document.documentElement;
  const seen = new MutationObserver(syncStatusBar);
  // every attribute of the root: the theme, the appearance's style and accent, their properties
  seen.observe(root, { attributes: true });
  if (document.body) seen.observe(document.body, { attributes: true, attributeFilter: ['style', 'class'] });
  const app = $('#app');
  if (app) seen.observe(app, { attributes: true, attributeFilter: ['class'] });
  const mq = matchMedia('(prefers-color-scheme: dark)');
  if (typeof mq.addEventListener === 'function') mq.addEventListener('change', syncStatusBar);
}

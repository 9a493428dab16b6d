// The player card under a text that holds a video link. Until the user taps play it is only
// drawn locally: no picture, title or script is fetched, so the video's site learns nothing
// about who reads the chat. A tap swaps in the site's player (or a plain video element for a
// direct file). One inline player plays at a time.
import { h, icEl } from '../core/dom.js';
import { SITE_NAMES, playerUrl, videoLinkOf } from './video-rules.js';

const FILE_NAME_MAX = 60;
const CANNOT_PLAY = 'This video cannot be played here. Open the link instead.';

let current = null; // { box, reset }: the inline player showing now

function stopCurrent() {
  const c = current;
  current = null;
  if (c) c.reset();
}

// Another video or sound starting (an attached video, a voice message) stops the inline player.
if (typeof document !== 'undefined') {
  document.addEventListener(
    'play',
    (e) => {
      if (current && !current.box.contains(e.target)) stopCurrent();
    },
    true,
  );
}

/** Pauses every other video and sound on the page when an inline player starts. */
function pauseOthers(box) {
  for (const el of document.querySelectorAll('video, audio')) {
    if (!box.contains(el) && !el.paused) el.pause();
  }
}

function fileLabel(v) {
  try {
    const last = new URL(v.src).pathname.split('/').pop() || v.host;
    const name = decodeURIComponent(last);
    return name.length > FILE_NAME_MAX ? name.slice(0, FILE_NAME_MAX - 1) + '…' : name;
  } catch {
    return v.host;
  }
}

// Players of another origin may run their scripts in their own origin; one served from the
// page's own origin must not, or it could reach into the page.
function sandboxFor(src) {
  let same = false;
  try {
    same = new URL(src).origin === window.location.origin;
  } catch {
    same = true;
  }
  return 'allow-scripts allow-presentation allow-popups allow-popups-to-escape-sandbox' + (same ? '' : ' allow-same-origin');
}

function frameEl(v, src) {
  return h('iframe', {
    class: 'vl-frame',
    src,
    title: SITE_NAMES[v.site] + ' video',
    allow: 'autoplay; fullscreen; picture-in-picture; encrypted-media',
    allowfullscreen: true,
    referrerpolicy: 'strict-origin-when-cross-origin',
    sandbox: sandboxFor(src),
  });
}

function videoEl(src, box) {
  const el = h('video', { class: 'vl-video', src, controls: true, autoplay: true, playsinline: true, preload: 'auto' });
  el.addEventListener('error', () => el.replaceWith(h('div', { class: 'vl-fail', role: 'status', text: CANNOT_PLAY })), { once: true });
  box.classList.add('vl-file-on');
  return el;
}

/** The card for a video found in a text. */
export function videoCard(v) {
  const site = SITE_NAMES[v.site] || 'Video';
  const sub = v.site === 'file' ? fileLabel(v) : v.host.replace(/^www\./, '');
  const box = h('div', { class: 'vl vl-' + v.site + (v.tall ? ' vl-tall' : ''), 'data-site': v.site });
  const poster = h(
    'button',
    { type: 'button', class: 'vl-poster', 'aria-label': 'Play ' + site + ' video: ' + sub, title: 'Play here' },
    h('span', { class: 'vl-play', 'aria-hidden': 'true' }, icEl('play', 26)),
    h('span', { class: 'vl-lines' }, h('span', { class: 'vl-site' }, icEl('video', 14), h('span', { text: site })), h('span', { class: 'vl-sub', text: sub })),
  );
  const reset = () => {
    box.classList.remove('vl-on', 'vl-file-on');
    box.replaceChildren(poster);
  };
  poster.addEventListener('click', (e) => {
    e.stopPropagation();
    const src = playerUrl(v);
    if (!src) return;
    stopCurrent();
    pauseOthers(box);
    box.classList.add('vl-on');
    box.replaceChildren(v.site === 'file' ? videoEl(src, box) : frameEl(v, src));
    current = { box, reset };
  });
  box.append(poster);
  return box;
}

/** The card for the first playable video link of a text, or null (the timeline's hook). */
export function videoPreview(text) {
  const v = videoLinkOf(text);
  return v ? videoCard(v) : null;
}

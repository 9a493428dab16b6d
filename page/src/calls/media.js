// Camera and microphone for calls: the capture attempts, the stream the permission popup got
// (kept briefly so the call that asked for it starts without asking again), the problem texts
// and the one popup that asks for, explains and repairs access.
import { h } from '../core/dom.js';
import { IN_APP } from '../core/env.js';
import { hooks } from '../core/hooks.js';
import { store } from '../core/store.js';
import { btn, closeModal, openModal } from '../core/ui.js';
import { audioConstraints, videoConstraints } from './quality.js';

const PRIMED_MS = 60000;

// ---------------------------------------------------------------- capture

function gum(constraints) {
  const md = navigator.mediaDevices;
  if (!md || typeof md.getUserMedia !== 'function') {
    const e = new Error('no media devices');
    e.name = 'NotSupportedError';
    return Promise.reject(e);
  }
  return md.getUserMedia(constraints);
}

const isNotAllowed = (e) => !!e && (e.name === 'NotAllowedError' || e.name === 'SecurityError');

/**
 * Capture with fallbacks, first success wins: the tuned constraints, then anything the
 * devices give, then audio alone. Gives { stream, video }; raises the last error. A refused
 * microphone stops at once: nothing after it could succeed.
 */
export async function acquire(video) {
  const tries = video
    ? [
        [{ audio: audioConstraints(), video: videoConstraints() }, true],
        [{ audio: true, video: true }, true],
        [{ audio: audioConstraints() }, false],
        [{ audio: true }, false],
      ]
    : [
        [{ audio: audioConstraints() }, false],
        [{ audio: true }, false],
      ];
  let last = null;
  for (const [constraints, withVideo] of tries) {
    try {
      const stream = await gum(constraints);
      return { stream, video: withVideo && stream.getVideoTracks().length > 0 };
    } catch (e) {
      last = e;
      if (!withVideo && isNotAllowed(e)) break;
    }
  }
  throw last || new Error('capture failed');
}

// ---------------------------------------------------------------- primed stream

let primed = null; // { stream, timer }

function dropPrimed(stop) {
  if (!primed) return;
  clearTimeout(primed.timer);
  if (stop) for (const t of primed.stream.getTracks()) t.stop();
  primed = null;
}

function keepPrimed(stream) {
  dropPrimed(true);
  primed = { stream, timer: setTimeout(() => dropPrimed(true), PRIMED_MS) };
}

/** The primed stream when it still fits the wish, handed over once; a camera not wanted is stopped. */
function takePrimed(video) {
  if (!primed) return null;
  const s = primed.stream;
  const live = (t) => t && t.readyState === 'live';
  const mic = s.getAudioTracks()[0];
  const cam = s.getVideoTracks()[0];
  if (!live(mic) || (video && !live(cam))) {
    dropPrimed(true);
    return null;
  }
  dropPrimed(false);
  if (!video) {
    for (const t of s.getVideoTracks()) {
      t.stop();
      s.removeTrack(t);
    }
  }
  return { stream: s, video: !!video && live(cam) };
}

/** Whether a usable primed stream is waiting (for the tests and the call screen). */
export const hasPrimed = () => !!primed;

// ---------------------------------------------------------------- problem texts

// Built-in browsers of other apps: most of them hide the camera and microphone from pages.
const IN_APP_UA =
  /FBAN|FBAV|FB_IAB|FBIOS|Instagram|MessengerForiOS|\bLine\/|MicroMessenger|KAKAOTALK|Snapchat|TikTok|musical_ly|BytedanceWebview|Twitter|LinkedInApp|Pinterest|Telegram|; wv\)/i;

/** Whether the user agent is another app's built-in browser (never inside our own app shell). */
export function inAppBrowser(ua = typeof navigator !== 'undefined' ? navigator.userAgent : '', ownShell = IN_APP) {
  return !ownShell && IN_APP_UA.test(String(ua || ''));
}

function appleMobile() {
  const ua = navigator.userAgent || '';
  return /iPhone|iPad|iPod/i.test(ua) || (/Macintosh/i.test(ua) && navigator.maxTouchPoints > 1);
}

const HTTPS_TEXT =
  'This page is not on https, so the browser hides the camera and microphone. Open the https link of this page.';
const IN_APP_TEXT =
  'This app’s built-in browser cannot use the camera or microphone. Open this page in Chrome, Safari, Edge or Firefox (menu ⋯ → Open in browser).';
const NO_WEBRTC = 'Calls need a browser with WebRTC.';

/** The text that explains a capture failure and how to repair it; the first that fits wins. */
export function permProblem(err, video) {
  const name = (err && err.name) || 'Error';
  if (typeof window !== 'undefined' && !window.isSecureContext) return HTTPS_TEXT;
  if (inAppBrowser()) return IN_APP_TEXT;
  if (name === 'NotAllowedError' || name === 'SecurityError') {
    const what = video ? 'camera and microphone' : 'microphone';
    const setting = video ? 'Camera and Microphone' : 'Microphone';
    if (appleMobile()) {
      return (
        'Access to the ' + what + ' is turned off. Tap “aA” in the address bar → Website Settings and set ' +
        setting + ' to Allow. If that is not there: Settings → Safari → ' + setting + ' → Allow. Then tap Try again.'
      );
    }
    return (
      'The browser blocked the ' + what + ' for this page. Click the lock or settings icon next to the address, set ' +
      setting + ' to Allow, then tap Try again. Also check that your system lets the browser use the ' + what + '.'
    );
  }
  if (name === 'NotFoundError' || name === 'OverconstrainedError') {
    return 'No ' + (video ? 'camera or ' : '') + 'microphone was found on this device.';
  }
  if (name === 'NotReadableError' || name === 'AbortError') {
    return 'The camera or microphone is being used by another app. Close other apps that use it (calls, recorders, other tabs), then tap Try again.';
  }
  return 'The camera or microphone could not start (' + name + '). Tap Try again.';
}

// ---------------------------------------------------------------- permission states

/** "granted", "denied", "prompt", or "" when the browser cannot tell. */
async function permState(name) {
  try {
    if (!navigator.permissions || typeof navigator.permissions.query !== 'function') return '';
    return (await navigator.permissions.query({ name })).state || '';
  } catch {
    return '';
  }
}

const MARK = { granted: '✓', denied: '✗' };
const WORD = { granted: 'allowed', denied: 'blocked' };

// ---------------------------------------------------------------- the popup

let popup = null; // { video, retry, card, states, problem, wait, go }

function mediaUsable() {
  return (
    typeof window !== 'undefined' &&
    !!window.isSecureContext &&
    typeof window.RTCPeerConnection === 'function' &&
    !!navigator.mediaDevices &&
    typeof navigator.mediaDevices.getUserMedia === 'function'
  );
}

async function paintStates(p) {
  const kinds = p.video ? [['microphone', 'Microphone'], ['camera', 'Camera']] : [['microphone', 'Microphone']];
  const states = await Promise.all(kinds.map(([n]) => permState(n)));
  if (closed(p)) return;
  p.states.replaceChildren(
    ...kinds.map(([, label], i) =>
      h(
        'div',
        { class: 'vq-perm-state ' + (states[i] || 'unknown') },
        h('span', { class: 'vq-perm-mark', 'aria-hidden': 'true', text: MARK[states[i]] || '•' }),
        h('span', { text: label + ' · ' + (WORD[states[i]] || 'not allowed yet') }),
      ),
    ),
  );
}

function showProblem(p, text) {
  p.problem.textContent = text || '';
  p.problem.hidden = !text;
  if (text) p.go.textContent = 'Try again';
}

// Closed by "Not now", the close button, Escape, or replaced by another dialog.
const closed = (p) => popup !== p || !p.card || !p.card.isConnected;

async function allow(p, video) {
  if (p.busy) return;
  p.busy = true;
  p.wait.hidden = false;
  showProblem(p, '');
  for (const b of p.buttons) b.disabled = true;
  try {
    const got = await acquire(video);
    store.set('vq.perm', 1);
    if (closed(p)) {
      for (const t of got.stream.getTracks()) t.stop();
      return;
    }
    // Without a call waiting for it the stream is not kept: the microphone goes off at once.
    if (p.retry) keepPrimed(got.stream);
    else for (const t of got.stream.getTracks()) t.stop();
    popup = null;
    closeModal();
    if (p.retry) p.retry(video ? got.video : false);
  } catch (e) {
    if (closed(p)) return;
    showProblem(p, permProblem(e, video));
    paintStates(p);
  } finally {
    p.busy = false;
    p.wait.hidden = true;
    for (const b of p.buttons) b.disabled = false;
  }
}

/**
 * Opens the popup for the microphone (and the camera when `video`). `retry(video)` runs once
 * access is granted (with false after "Audio only"); `problem` is shown at once when given.
 */
export function permPopup(video, retry, problem) {
  const p = { video: !!video, retry: typeof retry === 'function' ? retry : null, busy: false };
  popup = p;
  p.states = h('div', { class: 'vq-perm-states' });
  p.problem = h('p', { class: 'vq-perm-problem', role: 'alert', hidden: true });
  p.wait = h('p', { class: 'vq-perm-wait', hidden: true, text: 'Waiting for your browser… tap Allow in the box that appears.' });
  const body = h(
    'div',
    { class: 'vq-perm' },
    h('div', { class: 'vq-perm-icons', 'aria-hidden': 'true' }, p.video ? '🎥 🎙️' : '🎙️'),
    h('p', {
      class: 'vq-perm-text',
      text:
        (p.video ? 'HD video calls need your camera and microphone. ' : 'HD calls need your microphone. ') +
        'Tap “Allow & start”, then choose Allow when your browser asks. It only listens during a call.',
    }),
    p.states,
    p.problem,
    p.wait,
  );
  p.go = btn('Allow & start', () => allow(p, p.video));
  const later = btn('Not now', () => {
    if (popup === p) popup = null;
    closeModal();
  }, 'ghost');
  const audioOnly = p.video ? btn('Audio only', () => allow(p, false), 'ghost') : null;
  p.buttons = [later, audioOnly, p.go].filter(Boolean);
  p.card = openModal(p.video ? 'Turn on camera and microphone' : 'Turn on microphone', body, p.buttons);
  p.card.classList.add('vq-perm-card');
  showProblem(p, problem);
  paintStates(p);
  return p.card;
}

/** Whether the permission popup is the dialog showing. */
export const permPopupOpen = () => !!popup && !!popup.card && popup.card.isConnected;

// The start sequence's one-time hint: the popup without a call waiting for it.
hooks.permPopup = (video) => {
  permPopup(!!video, null);
};

// ---------------------------------------------------------------- getMedia

/**
 * Media for a call: { stream, video } or null. On null the popup is open (or the user said
 * no) and calls `retry` once access is granted, with false for "Audio only".
 */
export async function getMedia(video, retry) {
  if (!mediaUsable()) {
    const text = typeof window !== 'undefined' && !window.isSecureContext ? HTTPS_TEXT : inAppBrowser() ? IN_APP_TEXT : NO_WEBRTC;
    permPopup(video, retry, text);
    return null;
  }
  const ready = takePrimed(video);
  if (ready) return ready;
  if (!IN_APP) {
    const names = video ? ['microphone', 'camera'] : ['microphone'];
    const states = await Promise.all(names.map(permState));
    if (states.some((s) => s === 'prompt' || s === 'denied')) {
      const denied = states.includes('denied');
      permPopup(video, retry, denied ? permProblem({ name: 'NotAllowedError' }, video) : '');
      return null;
    }
  }
  try {
    return await acquire(video);
  } catch (e) {
    permPopup(video, retry, permProblem(e, video));
    return null;
  }
}

// The camera's full-screen layer: the live view, the close button and recording clock on top,
// the PHOTO / VIDEO switch, the round shutter and the camera switch at the foot, and the
// review bar over a taken photo or video. It only draws: camera.js decides, and tells the
// layer what to show through `sync`.
import { h, icEl } from '../core/dom.js';
import './camera-icons.js';

const MODES = [
  { mode: 'photo', label: 'PHOTO' },
  { mode: 'video', label: 'VIDEO' },
];

/**
 * Builds the layer. `on` holds the handlers: close, mode(name), shutter, flip, retake, send.
 * Phases given to `sync`: "starting" (waiting for the camera), "live", "recording", "review".
 */
export function cameraView(on) {
  const live = h('video', { class: 'cam-live', autoplay: true, muted: true, playsinline: true, 'aria-label': 'Camera view' });
  live.muted = true; // the attribute alone does not mute a stream in every browser
  const shot = h('div', { class: 'cam-shot', hidden: true });
  const clockText = h('span', { text: '0:00' });
  const clock = h('div', { class: 'cam-clock', role: 'timer', 'aria-label': 'Recording time', hidden: true }, h('span', { class: 'cam-dot', 'aria-hidden': 'true' }), clockText);
  const close = h('button', { type: 'button', class: 'cam-btn cam-close', title: 'Close', 'aria-label': 'Close camera', onclick: on.close }, icEl('x', 24));
  const modeBtns = MODES.map((m) =>
    h('button', { type: 'button', class: 'cam-mode', 'data-mode': m.mode, 'aria-pressed': 'false', onclick: () => on.mode(m.mode) }, m.label),
  );
  const modes = h('div', { class: 'cam-modes', role: 'group', 'aria-label': 'Camera mode' }, modeBtns);
  const shutter = h('button', { type: 'button', class: 'cam-shutter', 'aria-label': 'Take photo', onclick: on.shutter }, h('span', { class: 'cam-core', 'aria-hidden': 'true' }));
  const flip = h('button', { type: 'button', class: 'cam-btn cam-flip', title: 'Switch camera', 'aria-label': 'Switch camera', onclick: on.flip }, icEl('camSwitch', 26));
  const foot = h('div', { class: 'cam-foot' }, modes, h('div', { class: 'cam-row' }, h('span', { class: 'cam-slot' }), shutter, flip));
  const review = h(
    'div',
    { class: 'cam-review', hidden: true },
    h('button', { type: 'button', class: 'cam-pill cam-retake', onclick: on.retake }, icEl('refresh', 20), h('span', { text: 'Retake' })),
    h('button', { type: 'button', class: 'cam-pill cam-send', onclick: on.send }, h('span', { text: 'Send' }), icEl('send', 20)),
  );
  const el = h(
    'div',
    { class: 'cam photo', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Camera' },
    h('div', { class: 'cam-stage' }, live, shot),
    h('div', { class: 'cam-top' }, close, clock, h('span', { class: 'cam-top-end' })),
    foot,
    review,
  );

  let lastPhase = '';
  return {
    el,
    live,
    /** Shows the stream in the live view, mirrored or not; null empties it. */
    setStream(stream, mirrored) {
      live.srcObject = stream || null;
      live.classList.toggle('mirror', !!mirrored);
      if (stream) live.play().catch(() => {});
    },
    /** Brings every control in line with the camera's state: { mode, phase, busy }. */
    sync({ mode, phase, busy }) {
      const recording = phase === 'recording';
      const reviewing = phase === 'review';
      el.classList.toggle('photo', mode !== 'video');
      el.classList.toggle('video', mode === 'video');
      el.classList.toggle('recording', recording);
      el.classList.toggle('review', reviewing);
      for (const b of modeBtns) {
        b.setAttribute('aria-pressed', String(b.dataset.mode === mode));
        b.disabled = recording || busy;
      }
      shutter.setAttribute('aria-label', recording ? 'Stop recording' : mode === 'video' ? 'Record video' : 'Take photo');
      shutter.disabled = phase === 'starting' || busy;
      flip.disabled = recording || busy || phase === 'starting';
      clock.hidden = !recording;
      foot.hidden = reviewing;
      review.hidden = !reviewing;
      live.hidden = reviewing;
      shot.hidden = !reviewing;
      if (!reviewing) shot.replaceChildren();
      if (phase !== lastPhase) {
        lastPhase = phase;
        // the control that the next press most likely needs
        const target = reviewing ? review.querySelector('.cam-send') : recording || phase === 'live' ? shutter : close;
        if (target) target.focus({ preventScroll: true });
      }
    },
    setClock(text) {
      clockText.textContent = text;
    },
    /** Shows a taken photo or video in place of the live view. */
    showShot(kind, url) {
      const media =
        kind === 'video'
          ? h('video', { src: url, controls: true, autoplay: true, playsinline: true, 'aria-label': 'Recorded video' })
          : h('img', { src: url, alt: 'Photo taken' });
      shot.replaceChildren(media);
    },
    /** A short white flash, the sign of a photo taken. */
    flash() {
      const f = h('div', { class: 'cam-flash', 'aria-hidden': 'true' });
      f.addEventListener('animationend', () => f.remove());
      el.append(f);
    },
  };
}

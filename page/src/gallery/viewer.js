// Opening a photo or a video of the gallery full screen: photos in the page's photo viewer,
// videos in a dark layer of the same look that plays them. Both sit above an open dialog.
import { h } from '../core/dom.js';
import { toast } from '../core/ui.js';
import { barBtn, openLightbox } from '../app/files/lightbox.js';
import { saveAtt } from '../app/files/save.js';
import { shareAtt, canShareFiles } from '../app/files/share.js';

export const NOT_HERE = 'This file is not on this device';

let open = null; // the video layer showing: { layer, onKey, back }

export function closeVideo() {
  if (!open) return;
  const { layer, onKey, back } = open;
  open = null;
  document.removeEventListener('keydown', onKey, true);
  const v = layer.querySelector('video');
  if (v) v.pause();
  layer.remove();
  if (back && back.isConnected && typeof back.focus === 'function') back.focus({ preventScroll: true });
}

function openVideo(att) {
  closeVideo();
  const closeBtn = barBtn('x', 'Close', closeVideo);
  const bar = h(
    'div',
    { class: 'lb-bar' },
    barBtn('download', 'Save', () => saveAtt(att)),
    canShareFiles() ? barBtn('share', 'Share', () => shareAtt(att)) : null,
    closeBtn,
  );
  const video = h('video', { class: 'gal-video', src: att.url, controls: true, autoplay: true, playsinline: true, preload: 'auto' });
  video.addEventListener('error', () => toast('This browser cannot play this video. Tap Save to keep it.'), { once: true });
  const layer = h('div', { class: 'lightbox gal-over gal-vlayer', role: 'dialog', 'aria-modal': 'true', 'aria-label': att.name }, video, bar);
  // a tap on the dark area closes; taps on the player's own controls do not
  layer.addEventListener('click', (e) => {
    if (e.target === layer) closeVideo();
  });
  const onKey = (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    closeVideo();
  };
  document.addEventListener('keydown', onKey, true);
  open = { layer, onKey, back: document.activeElement };
  document.body.append(layer);
  closeBtn.focus({ preventScroll: true });
}

/** Shows a message's photo or video full screen; says so when its bytes are not here. */
export function openMedia(m) {
  const att = m && m.att;
  if (!att || !att.url || att.state !== 'done') {
    toast(NOT_HERE);
    return;
  }
  if (att.kind === 'video') {
    openVideo(att);
    return;
  }
  openLightbox(att);
  // the photo viewer is made for the timeline; over a dialog it has to sit higher
  const layers = document.querySelectorAll('body > .lightbox');
  const layer = layers[layers.length - 1];
  if (layer) layer.classList.add('gal-over');
}

export const videoViewerOpen = () => !!open;

// One tile per peer: the muted video, the audio, an avatar and the name, with the waiting,
// camera-off, talking and fit marks. Taps pin, double taps switch fit and fill.
import { h, icEl } from '../core/dom.js';
import { avatar } from '../app/identity/avatar.js';
import { userPhoto } from '../app/identity/photos.js';
import { layoutGrid } from './layout-dom.js';
import { gestureRecent } from './gestures.js';
import { toggleIdle } from './idle.js';
import { placePip } from './pip.js';
import { dropRecNote } from './rec-notes.js';

const DOUBLE_TAP_MS = 260;

/** Shows the video only while real frames come and the camera is not marked off. */
function refreshVideo(p) {
  if (!p.tile) return;
  const t = p.v.srcObject && p.v.srcObject.getVideoTracks ? p.v.srcObject.getVideoTracks()[0] : null;
  const frames = !!t && t.readyState === 'live' && !t.muted && p.v.videoWidth > 0;
  p.tile.classList.toggle('hasv', frames && !p.tile.classList.contains('camoff'));
}

function watchTrack(p) {
  const t = p.v.srcObject && p.v.srcObject.getVideoTracks ? p.v.srcObject.getVideoTracks()[0] : null;
  if (!t || t === p.watched) return;
  p.watched = t;
  const again = () => refreshVideo(p);
  t.addEventListener('mute', again);
  t.addEventListener('unmute', again);
  t.addEventListener('ended', again);
}

function onTap(view, c, p) {
  const cui = c.cui;
  const lay = cui.lay || {};
  if (lay.mode === 'one' && cui.swap) {
    // the small picture is theirs: a tap swaps back
    cui.swap = false;
    layoutGrid(view, c);
    placePip(view, c);
    return;
  }
  if (lay.mode === 'one' || (lay.mode === 'spot' && lay.big === p.id)) {
    toggleIdle(view, c);
    return;
  }
  cui.pin = p.id;
  cui.anim = '';
  layoutGrid(view, c);
}

/** `view`: the call screen's elements (screen.js keeps them; only read here). */
export function makeTile(view, c, p) {
  p.v = h('video', { class: 'c3-v', muted: true, autoplay: true, playsinline: true });
  p.v.muted = true;
  p.v.autoplay = true;
  p.v.playsInline = true;
  p.au = h('audio', { autoplay: true });
  p.au.autoplay = true;
  const unpin = h(
    'button',
    {
      type: 'button',
      class: 'c3-unpin',
      onclick: (e) => {
        e.stopPropagation();
        c.cui.pin = '';
        layoutGrid(view, c);
      },
    },
    icEl('pin', 16),
    h('span', { text: 'Unpin' }),
  );
  p.tile = h(
    'div',
    { class: 'c3-tile waiting', 'data-id': p.id },
    h('div', { class: 'c3-tava' }, avatar(p.name, p.color, 84, false, userPhoto(p.id))),
    p.v,
    p.au,
    h('div', { class: 'c3-tname', text: p.name }),
    unpin,
  );
  for (const ev of ['loadedmetadata', 'resize', 'playing', 'emptied']) {
    p.v.addEventListener(ev, () => {
      watchTrack(p);
      refreshVideo(p);
    });
  }
  let tapT = null;
  p.tile.addEventListener('click', (e) => {
    if (gestureRecent() || e.target.closest('.c3-unpin')) return;
    if (tapT) {
      clearTimeout(tapT);
      tapT = null;
      p.tile.classList.toggle('fit');
      return;
    }
    tapT = setTimeout(() => {
      tapT = null;
      if (p.tile && p.tile.isConnected) onTap(view, c, p);
    }, DOUBLE_TAP_MS);
  });
  if (p.connected) p.tile.classList.remove('waiting');
}

export function removeTile(view, c, p) {
  if (p.tile) p.tile.remove();
  p.tile = null;
  if (c.cui.pin === p.id) c.cui.pin = '';
  if (c.cui.spk === p.id) c.cui.spk = '';
  dropRecNote(view, p.id);
  layoutGrid(view, c);
}

export function setWaiting(c, p, on) {
  if (p.tile) p.tile.classList.toggle('waiting', !!on);
}

export function setCamOff(c, p, off) {
  if (!p.tile) return;
  p.tile.classList.toggle('camoff', !!off);
  refreshVideo(p);
}

/** The talking mark (from the speaker check). */
export function setTalking(p, on) {
  if (p.tile && p.tile.classList.contains('talk') !== on) p.tile.classList.toggle('talk', on);
}

/** Whether the peer's camera really shows (the recording draws it only then). */
export const tileShowsVideo = (p) => !!p.tile && p.tile.classList.contains('hasv');

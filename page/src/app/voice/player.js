// The player of a voice message inside its bubble: play/pause, a seek slider, the time and a
// speed button. One voice message plays at a time.
import { h, icEl } from '../../core/dom.js';
import { toast } from '../../core/ui.js';
import { fmtT } from '../../core/format.js';

const SEEK_STEPS = 1000;
const RATES = [1, 1.5, 2];
const CANNOT_PLAY = 'Cannot play this audio in this browser';
// Recorder output often reports no length until played through; a seek far past the end
// makes the browser find it.
const FAR_END_S = 1e101;

let playing = null; // the <audio> playing now

/** The object address of an attachment's bytes, made once and kept on the attachment. */
export function attUrl(att) {
  if (!att.url && att.blob) att.url = URL.createObjectURL(att.blob);
  return att.url || '';
}

export function voicePlayer(att) {
  const audio = h('audio', { preload: 'metadata', src: attUrl(att) });
  let length = Number(att.dur) > 0 ? Number(att.dur) : 0;
  let dragging = false;
  let probing = false;
  let rate = 0;

  const playBtn = h('button', { type: 'button', class: 'vp-play', 'aria-label': 'Play voice message', title: 'Play' }, icEl('play', 18));
  const seek = h('input', {
    type: 'range', class: 'vp-seek', min: '0', max: String(SEEK_STEPS), step: '1', value: '0', 'aria-label': 'Position',
  });
  const time = h('span', { class: 'vp-time' });
  const speed = h('button', { type: 'button', class: 'vp-speed', 'aria-label': 'Playback speed', text: '1x' });
  const el = h('div', { class: 'voice-player' }, audio, playBtn, h('div', { class: 'vp-mid' }, seek, time), speed);

  const setSeek = (v) => {
    seek.value = String(v);
    seek.style.setProperty('--p', (v / SEEK_STEPS) * 100 + '%');
  };
  const showTime = (pos) => {
    time.textContent = fmtT(pos) + ' / ' + fmtT(length);
  };
  const showPlaying = (on) => {
    playBtn.replaceChildren(icEl(on ? 'pause' : 'play', 18));
    playBtn.title = on ? 'Pause' : 'Play';
    el.classList.toggle('playing', on);
  };
  showTime(0);

  audio.addEventListener('loadedmetadata', () => {
    if (audio.duration === Infinity) {
      probing = true;
      audio.currentTime = FAR_END_S;
    } else if (Number.isFinite(audio.duration) && audio.duration > 0) {
      length = audio.duration;
      showTime(audio.currentTime);
    }
  });
  audio.addEventListener('durationchange', () => {
    if (Number.isFinite(audio.duration) && audio.duration > 0) {
      length = audio.duration;
      if (!dragging) showTime(probing ? 0 : audio.currentTime);
    }
  });
  audio.addEventListener('timeupdate', () => {
    if (probing) {
      probing = false;
      audio.currentTime = 0;
      return;
    }
    if (dragging) return;
    setSeek(length ? Math.round((audio.currentTime / length) * SEEK_STEPS) : 0);
    showTime(audio.currentTime);
  });
  audio.addEventListener('play', () => {
    if (playing && playing !== audio) playing.pause();
    playing = audio;
    showPlaying(true);
  });
  audio.addEventListener('pause', () => showPlaying(false));
  audio.addEventListener('ended', () => {
    audio.currentTime = 0;
    setSeek(0);
    showTime(0);
    showPlaying(false);
  });
  audio.addEventListener('error', () => {
    time.textContent = CANNOT_PLAY;
  });

  playBtn.addEventListener('click', async (e) => {
    e.stopPropagation();
    if (!audio.paused) {
      audio.pause();
      return;
    }
    try {
      await audio.play();
    } catch {
      toast(CANNOT_PLAY);
    }
  });

  seek.addEventListener('input', (e) => {
    e.stopPropagation();
    dragging = true;
    setSeek(Number(seek.value));
    const pos = (Number(seek.value) / SEEK_STEPS) * length;
    if (Number.isFinite(pos)) audio.currentTime = pos;
    showTime(pos);
  });
  seek.addEventListener('change', () => {
    dragging = false;
  });

  speed.addEventListener('click', (e) => {
    e.stopPropagation();
    rate = (rate + 1) % RATES.length;
    audio.playbackRate = RATES[rate];
    speed.textContent = RATES[rate] + 'x';
  });

  // Presses on the player's own controls never reach the bubble's menu.
  for (const c of [playBtn, seek, speed]) c.addEventListener('click', (e) => e.stopPropagation());
  el.addEventListener('contextmenu', (e) => e.stopPropagation());
  return el;
}

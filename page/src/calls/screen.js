// The full-screen call view: header, status, signal, controls, the voice look over a call
// background and the video look with tiles and the self view. One view for the one call;
// built on showCall and removed on hideCall, with every timer the view started.
import { h, icEl } from '../core/dom.js';
import { store } from '../core/store.js';
import { chatAvatar, chatPhoto, avatar } from '../app/identity/avatar.js';
import { userPhoto } from '../app/identity/photos.js';
import { me } from '../core/state.js';
import { actions } from './api.js';
import { camTrack, micTrack } from './state.js';
import { openQualityPanel, closeQualityPanel } from './quality-ui.js';
import { layoutGrid, toggleLayout } from './layout-dom.js';
import { placePip, wirePip } from './pip.js';
import { wireGestures } from './gestures.js';
import { startSpeaker, stopSpeaker } from './speaker.js';
import { poke, stopIdle, wireIdle } from './idle.js';
import { c3Sheet, closeSheet } from './more-sheet.js';
import { clearReactions } from './reactions.js';
import { c3Min, stopPill } from './pill.js';
import { recStop } from './recording.js';
import { stopRecNotes } from './rec-notes.js';

/** Call backgrounds: dark gradients, each with three accent colours. */
export const CBG = [
  { id: 'aurora', name: 'Aurora', g: ['#0b1d2e', '#1fb58f', '#6b4ad8'] },
  { id: 'ocean', name: 'Ocean', g: ['#061a2b', '#1d6fb8', '#17b3c9'] },
  { id: 'sunset', name: 'Sunset', g: ['#230d1c', '#e0604a', '#b03a86'] },
  { id: 'forest', name: 'Forest', g: ['#0b1a12', '#2f8a4c', '#9bbf3a'] },
  { id: 'night', name: 'Midnight', g: ['#07091a', '#2b3a9c', '#5b2a8c'] },
  { id: 'photo', name: 'Their photo', g: null },
  { id: 'plain', name: 'Plain', g: ['#15191f', '#2a313b', '#1d232b'] },
];

export const cbgId = () => {
  const v = store.get('vq.cbg', 'aurora');
  return CBG.some((b) => b.id === v) ? v : 'aurora';
};

/** The live elements of the call view; empty while no call shows. */
export const ui = { root: null, call: null };

const onResize = () => {
  if (ui.resizeQueued || !ui.call) return;
  ui.resizeQueued = true;
  requestAnimationFrame(() => {
    ui.resizeQueued = false;
    if (!ui.call) return;
    layoutGrid(ui.call);
    placePip(ui.call);
  });
};

function ctlBtn(icon, title, onclick, cls) {
  return h('button', { type: 'button', class: 'c3-btn' + (cls ? ' ' + cls : ''), title, 'aria-label': title, onclick }, icEl(icon, 24));
}

function topBtn(icon, title, onclick) {
  return h('button', { type: 'button', class: 'c3-tbtn', title, 'aria-label': title, onclick }, icEl(icon, 20));
}

function setBtn(el, icon, title, off) {
  el.replaceChildren(icEl(icon, 24));
  el.title = title;
  el.setAttribute('aria-label', title);
  el.classList.toggle('off', !!off);
}

export function showCall(c) {
  if (ui.root) hideCall(ui.call);
  ui.call = c;
  const room = c.room;
  const sig = h('div', { class: 'c3-sig', hidden: true }, h('span', { class: 'c3-bars' }, [1, 2, 3, 4].map((i) => h('i', { class: 'b' + i }))), h('span', { class: 'c3-sigw' }));
  ui.name = h('div', { class: 'c3-name' });
  ui.status = h('div', { class: 'c3-status' });
  ui.tname = h('div', { class: 'c3-ttl' });
  ui.tstatus = h('div', { class: 'c3-tst' });
  ui.sig = sig;
  ui.recNote = h('div', { class: 'c3-recnote', hidden: true, role: 'status' });
  ui.recBadge = h('div', { class: 'c3-rec', hidden: true });
  ui.layoutBtn = topBtn('user', 'Spotlight: one person big', () => toggleLayout(c));
  ui.layoutBtn.hidden = true;
  ui.heroAva = h('div', { class: 'c3-ava' }, chatAvatar(room, 110));
  ui.heroFor = '';
  ui.hero = h('div', { class: 'c3-hero' }, ui.heroAva, ui.name, ui.status);
  ui.pages = h('div', { class: 'c3-pages' });
  ui.big = h('div', { class: 'c3-big' });
  ui.strip = h('div', { class: 'c3-strip' });
  ui.dots = h('div', { class: 'c3-dots', hidden: true });
  ui.stage = h('div', { class: 'c3-stage' }, ui.pages, ui.big, ui.strip, ui.dots);
  ui.selfV = h('video', { class: 'c3-selfv', muted: true, autoplay: true, playsinline: true });
  ui.selfV.muted = true;
  ui.selfAva = h('div', { class: 'c3-selfava' }, avatar(me ? me.name : '', me && me.color, 44, false, me ? userPhoto(me.id) : null));
  ui.self = h('div', { class: 'c3-self', title: 'You' }, ui.selfV, ui.selfAva);
  ui.readout = h('div', { class: 'c3-readout', hidden: true });
  ui.rx = h('div', { class: 'c3-rx', 'aria-hidden': 'true' });
  ui.vreq = h('div', { class: 'c3-vreqslot' });
  ui.mute = ctlBtn('mic', 'Mute', () => {
    const on = actions.toggleMute();
    setBtn(ui.mute, on ? 'mic' : 'micOff', on ? 'Mute' : 'Unmute', !on);
  });
  ui.cam = ctlBtn('video', 'Turn camera off', () => {
    actions.toggleCam();
    refreshSelf(c);
  });
  ui.flip = ctlBtn('flip', 'Switch camera', () => actions.flipCam());
  ui.more = ctlBtn('more', 'More', () => c3Sheet(c));
  ui.hang = ctlBtn('hangup', 'Hang up', () => actions.hangUp(), 'hang');
  ui.ctl = h('div', { class: 'c3-ctl' }, ui.mute, ui.cam, ui.flip, ui.more, ui.hang);
  ui.top = h(
    'div',
    { class: 'c3-top' },
    topBtn('chevronDown', 'Minimise', () => c3Min(c)),
    h('div', { class: 'c3-tmid' }, ui.tname, ui.tstatus, ui.recNote),
    h('div', { class: 'c3-tright' }, ui.recBadge, sig, ui.layoutBtn, topBtn('wifi', 'Call quality', () => openQualityPanel(c))),
  );
  ui.bg = h('div', { class: 'c3-bg' });
  ui.root = h(
    'div',
    { class: 'c3 voice', role: 'dialog', 'aria-label': 'Call' },
    ui.bg, ui.hero, ui.stage, ui.self, ui.top, ui.readout, ui.rx, ui.vreq, ui.ctl,
  );
  document.body.append(ui.root);

  // A fresh microphone button: the track starts enabled.
  const mic = micTrack(c);
  setBtn(ui.mute, mic && !mic.enabled ? 'micOff' : 'mic', mic && !mic.enabled ? 'Unmute' : 'Mute', mic && !mic.enabled);
  applyBg(c);
  closeQualityPanel();
  setVideoLook(c, c.video);
  refreshSelf(c);
  wirePip(c, ui.self);
  wireGestures(c, ui.stage);
  wireIdle(c, ui.root);
  window.addEventListener('resize', onResize);
  layoutGrid(c);
  startSpeaker(c);
  poke(c);
}

export function hideCall(c) {
  if (c && c.rec && c.rec.on) recStop(c, true);
  if (c && c.cui) {
    clearTimeout(c.cui.tipT);
    c.cui.tipT = null;
  }
  stopSpeaker();
  stopIdle();
  stopPill();
  stopRecNotes();
  clearReactions();
  closeSheet();
  closeQualityPanel();
  window.removeEventListener('resize', onResize);
  if (ui.root) ui.root.remove();
  for (const k of Object.keys(ui)) delete ui[k];
  ui.root = null;
  ui.call = null;
}

export function setStatus(c, text) {
  if (!ui.root || ui.call !== c) return;
  ui.status.textContent = text;
  ui.tstatus.textContent = text;
}

export function setVideoLook(c, on) {
  if (!ui.root || ui.call !== c) return;
  ui.root.classList.toggle('video', !!on);
  ui.root.classList.toggle('voice', !on);
  layoutGrid(c);
  placePip(c);
  poke(c);
}

/** The call background behind the voice look. */
export function applyBg(c) {
  if (!ui.root) return;
  const id = cbgId();
  let photo = null;
  if (id === 'photo') {
    const peers = [...c.peers.values()];
    photo = (peers.length === 1 && userPhoto(peers[0].id)) || chatPhoto(c.room);
  }
  const b = CBG.find((x) => x.id === id && x.g) || CBG[0];
  ui.bg.style.backgroundImage = photo
    ? `linear-gradient(rgba(0,0,0,.55), rgba(0,0,0,.7)), url("${photo}")`
    : `radial-gradient(circle at 18% 12%, ${b.g[1]}cc 0, transparent 55%), radial-gradient(circle at 85% 88%, ${b.g[2]}cc 0, transparent 55%), linear-gradient(160deg, ${b.g[0]}, #05070a)`;
  ui.bg.classList.toggle('photo', !!photo);
}

/** Camera and flip buttons only with a local camera; the self view shows what is sent. */
export function refreshSelf(c) {
  if (!ui.root || ui.call !== c) return;
  const cam = camTrack(c);
  const shown = c.scr || cam;
  ui.cam.hidden = !cam;
  ui.flip.hidden = !cam || !!c.scr;
  if (cam) setBtn(ui.cam, cam.enabled ? 'video' : 'videoOff', cam.enabled ? 'Turn camera off' : 'Turn camera on', !cam.enabled);
  const live = !!shown && shown.readyState === 'live' && (shown === c.scr || shown.enabled);
  if (shown && (!ui.selfV.srcObject || ui.selfV.srcObject.getVideoTracks()[0] !== shown)) {
    ui.selfV.srcObject = new MediaStream([shown]);
  } else if (!shown) ui.selfV.srcObject = null;
  ui.self.classList.toggle('camoff', !live);
  ui.self.classList.toggle('mirror', !c.scr && c.face !== 'environment');
  ui.self.hidden = !shown;
  placePip(c);
}

export function setSignal(c, level, relay) {
  if (!ui.root || ui.call !== c) return;
  const n = Math.max(0, Math.min(4, Math.round(Number(level) || 0)));
  ui.sig.hidden = false;
  ui.sig.dataset.lv = String(n);
  ui.sig.lastChild.textContent = relay ? 'Relay' : 'Direct';
}

export function setReadout(c, lines) {
  if (!ui.root || ui.call !== c) return;
  const list = Array.isArray(lines) ? lines : [];
  ui.readout.replaceChildren(...list.map((l) => h('div', { text: String(l) })));
  ui.readout.hidden = !list.length;
}

export const root = () => ui.root;

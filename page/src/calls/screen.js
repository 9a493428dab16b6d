// The full-screen call view: header, status, signal, controls, the voice look over a call
// background and the video look with tiles and the self view. One view for the one call;
// built on showCall and removed on hideCall, with every timer the view started.
// This module owns the view's record and is the only one that writes it. The parts the view
// is drawn with (tiles, layout, self view, gestures, idle look, speaker, reactions, recording
// notes, recording, the More sheet, the pill) are handed it and only read its elements.
import { h, icEl } from '../core/dom.js';
import { chatAvatar, avatar } from '../app/identity/avatar.js';
import { userPhoto } from '../app/identity/photos.js';
import { me } from '../core/state.js';
import { actions } from './api.js';
import { camTrack, micTrack } from './state.js';
import { openQualityPanel, closeQualityPanel } from './quality-ui.js';
import { applyBg } from './background.js';
import * as grid from './layout-dom.js';
import * as pip from './pip.js';
import { wireGestures } from './gestures.js';
import { startSpeaker, stopSpeaker } from './speaker.js';
import * as idle from './idle.js';
import { c3Sheet, closeSheet } from './more-sheet.js';
import * as reactions from './reactions.js';
import { c3Min, stopPill } from './pill.js';
import * as recording from './recording.js';
import * as recNotes from './rec-notes.js';
import * as tiles from './tiles.js';

/** The live elements of the call view; empty while no call shows. */
const ui = { root: null, call: null };

// What the engine asks of the view (api.js `screen`), each handed to the part that draws it.
export const makeTile = (c, p) => tiles.makeTile(ui, c, p);
export const removeTile = (c, p) => tiles.removeTile(ui, c, p);
export const layoutGrid = (c) => grid.layoutGrid(ui, c);
export const showReaction = (c, emoji, name) => reactions.showReaction(ui, c, emoji, name);
export const showVreq = (c, name, onAccept) => reactions.showVreq(ui, c, name, onAccept);
export const hideVreq = () => reactions.hideVreq(ui);
export const recNoteSet = (c, id, on, name) => recNotes.recNoteSet(ui, c, id, on, name);
export const recStop = (c) => recording.recStop(ui, c);
export const poke = (c) => idle.poke(ui, c);
const placePip = (c) => pip.placePip(ui, c);

/** Whether the call view shows full size, not minimised to the pill (the back button asks). */
export const callShowsFull = () => !!ui.root && !ui.root.classList.contains('min');
/** Minimises the call view to the pill. */
export const minimiseCall = () => c3Min(ui, ui.call);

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
  ui.layoutBtn = topBtn('user', 'Spotlight: one person big', () => grid.toggleLayout(ui, c));
  ui.layoutBtn.hidden = true;
  ui.heroAva = h('div', { class: 'c3-ava' }, chatAvatar(room, 110));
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
  ui.more = ctlBtn('more', 'More', () => c3Sheet(ui, c));
  ui.hang = ctlBtn('hangup', 'Hang up', () => actions.hangUp(), 'hang');
  ui.ctl = h('div', { class: 'c3-ctl' }, ui.mute, ui.cam, ui.flip, ui.more, ui.hang);
  ui.top = h(
    'div',
    { class: 'c3-top' },
    topBtn('chevronDown', 'Minimise', () => c3Min(ui, c)),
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
  applyBg(ui, c);
  closeQualityPanel();
  setVideoLook(c, c.video);
  refreshSelf(c);
  pip.wirePip(ui, c, ui.self, () => layoutGrid(c));
  wireGestures(ui, c, ui.stage);
  idle.wireIdle(ui, c);
  window.addEventListener('resize', onResize);
  layoutGrid(c);
  startSpeaker(ui, c);
  poke(c);
}

export function hideCall(c) {
  if (c && c.rec && c.rec.on) recStop(c);
  if (c && c.cui) {
    clearTimeout(c.cui.tipT);
    c.cui.tipT = null;
  }
  stopSpeaker();
  idle.stopIdle();
  stopPill();
  recNotes.stopRecNotes();
  reactions.clearReactions(ui);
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

// An attachment inside its bubble: the picture, the player or a file card with Save and Share
// when the bytes are here; the pending card while they can be fetched from the sender; a
// note when they were not kept.
import { h, icEl } from '../../core/dom.js';
import { fmtSize } from '../../core/format.js';
import { callHook } from '../../core/hooks.js';
import { voicePlayer } from '../voice/player.js';
import { KIND_ICON, kindLabel } from '../../files/types.js';
import { saveAtt } from './save.js';
import { shareAtt, canShareFiles } from './share.js';
import { openLightbox } from './lightbox.js';
import { pendingCard } from './pending-card.js';

/** The icon, the name, and the kind with the size (or the note) below it. */
export function fileCard(att, note, onClick) {
  const sub = note || kindLabel(att) + ' · ' + fmtSize(att.size);
  return h(
    onClick ? 'button' : 'div',
    {
      type: onClick ? 'button' : null,
      class: 'file-card',
      title: onClick ? 'Save' : null,
      onclick: onClick
        ? (e) => {
            e.stopPropagation();
            onClick();
          }
        : null,
    },
    h('span', { class: 'file-ic' }, icEl(KIND_ICON[att.kind] || 'file', 20)),
    h('span', { class: 'file-lines' }, h('span', { class: 'file-name', text: att.name }), h('span', { class: 'file-sub', text: sub })),
  );
}

const stop = (fn) => (e) => {
  e.stopPropagation();
  fn();
};

/** "Save" and, where the system shares files, "Share" ("Share / Save to Photos" for media). */
export function saveRow(att) {
  const media = att.kind === 'img' || att.kind === 'video';
  return h(
    'div',
    { class: 'att-row' },
    h('button', { type: 'button', class: 'att-btn', onclick: stop(() => saveAtt(att)) }, icEl('download', 16), h('span', { text: 'Save' })),
    canShareFiles()
      ? h('button', { type: 'button', class: 'att-btn', onclick: stop(() => shareAtt(att)) }, icEl('share', 16), h('span', { text: media ? 'Share / Save to Photos' : 'Share' }))
      : null,
  );
}

function photoEl(att, box) {
  const img = h('img', { class: 'att-img', alt: att.name, src: att.url, decoding: 'async' });
  // a picture the browser cannot draw still leaves a card that saves it
  img.addEventListener('error', () => box.replaceWith(fileCard(att, 'Photo · ' + fmtSize(att.size) + ' · cannot be shown here, tap Save', () => saveAtt(att))), { once: true });
  box.append(img);
  box.addEventListener('click', (e) => {
    e.stopPropagation();
    openLightbox(att);
  });
  return box;
}

function videoEl(att) {
  const v = h('video', { class: 'att-video', src: att.url, controls: true, playsinline: true, preload: 'metadata' });
  v.addEventListener('error', () => v.replaceWith(fileCard(att, 'Video · ' + fmtSize(att.size) + ' · this browser cannot play it, tap Save', () => saveAtt(att))), { once: true });
  return v;
}

function mediaOf(att) {
  if (att.kind === 'img') return photoEl(att, h('button', { type: 'button', class: 'att-photo', 'aria-label': 'Open photo ' + att.name }));
  if (att.kind === 'voice') return voicePlayer(att);
  if (att.kind === 'video') return videoEl(att);
  return fileCard(att, '', () => saveAtt(att));
}

/** The sending progress of an own direct-transfer file, filled in by the transfer. */
function sendingLine(att) {
  const line = h('div', { class: 'att-tx', 'aria-live': 'polite' });
  att.uiTx = line;
  return line;
}

export function attEl(room, m) {
  const att = m.att;
  if (!att) return null;
  if (att.blob && att.state === 'done') {
    const parts = [mediaOf(att)];
    if (att.kind !== 'voice') parts.push(saveRow(att));
    if (m.mine && att.p2p) {
      parts.push(sendingLine(att));
      callHook('fxProg', room, m);
    }
    return h('div', { class: 'att att-k-' + att.kind }, parts);
  }
  if (!m.mine && att.p2p && att.state !== 'gone') return pendingCard(room, m);
  return h('div', { class: 'file-gone', text: '[' + att.name + ' (' + fmtSize(att.size) + ') was not kept on this device]' });
}

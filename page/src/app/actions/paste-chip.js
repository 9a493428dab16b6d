// The paste chip: one copied file held in memory, offered above the composer of whichever
// chat is open (where the user may send). A tap sends it there as a new message; it stays
// until cleared, so the same file can go to several chats.
import { h, icEl } from '../../core/dom.js';
import { toast } from '../../core/ui.js';
import { active } from '../../core/state.js';
import { deps } from '../../relay/room-deps.js';
import { sendBlob } from '../files/send.js';
import { canSend } from '../chats/chat-view.js';
import { composerEl } from '../timeline/dom.js';
import { pasteLabel } from './rules.js';

const KIND_ICON = { img: 'image', video: 'video', voice: 'mic' };

let held = null; // { blob, name, kind, dur, sticker, thumb }
let chip = null;
let shownKey = '';
let seq = 0;
let pasting = false; // a second tap while the first file is still being read sends nothing

// A picture shows itself small in the chip; its address lives as long as the chip holds it.
function release() {
  if (held && held.thumb) URL.revokeObjectURL(held.thumb);
}

/** Holds a message's file for pasting: bytes, name, kind, duration and the sticker mark. */
export function setClip(m) {
  const a = m.att;
  release();
  held = {
    blob: a.blob, name: a.name || 'file', kind: a.kind, dur: a.dur || 0, sticker: !!(m.card && m.card.type === 'sticker'),
    thumb: a.kind === 'img' ? URL.createObjectURL(a.blob) : '', id: ++seq,
  };
  renderClip();
}

export function clearClip() {
  release();
  held = null;
  renderClip();
}

function chipEl() {
  const comp = composerEl();
  if (!comp) return null;
  if (!chip) {
    chip = h(
      'div',
      { id: 'clipBar', class: 'clip-bar', hidden: true },
      h('button', { type: 'button', class: 'clip-main', onclick: () => pasteClip() }, h('span', { class: 'clip-ic' }), h('span', { class: 'clip-text' })),
      h('button', { type: 'button', class: 'icon-btn clip-x', title: 'Clear', 'aria-label': 'Clear', onclick: clearClip }, icEl('x', 18)),
    );
  }
  if (chip.nextElementSibling !== comp) comp.before(chip);
  return chip;
}

/** Shows or hides the chip for the open chat; called with every header redraw, so cheap. */
export function renderClip() {
  const room = active;
  const show = !!(held && room && canSend(room));
  const key = show ? String(held.id) : '';
  if (key === shownKey && chip && chip.isConnected) return;
  const el = chipEl();
  if (!el) return;
  shownKey = key;
  el.hidden = !show;
  if (!show) return;
  const ic = el.querySelector('.clip-ic');
  ic.classList.toggle('thumb', !!held.thumb);
  ic.replaceChildren(held.thumb ? h('img', { src: held.thumb, alt: '' }) : icEl(held.sticker ? 'sticker' : KIND_ICON[held.kind] || 'file', 18));
  el.querySelector('.clip-text').textContent = pasteLabel(held);
}

/** Sends the held file into the open chat as a new message. */
export async function pasteClip() {
  const room = active;
  const c = held;
  if (!room || !c || !canSend(room) || pasting) return;
  pasting = true;
  // The sticker card rides with this file only: a refused file must not hand it to the next message.
  const extra = c.sticker ? { card: { type: 'sticker' } } : null;
  if (extra) deps.SEND_EXTRA = extra;
  let sent;
  try {
    sent = await sendBlob(room, c.blob, c.name, c.kind, c.dur);
  } finally {
    pasting = false;
    if (extra && deps.SEND_EXTRA === extra) deps.SEND_EXTRA = null;
  }
  if (sent) toast('Pasted');
}

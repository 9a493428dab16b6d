// One message row of the timeline: avatar place, bubble and reactions. The parts that change
// later (attachment, card, text, meta line, reactions) sit in slots of their own, so an
// update refills a slot and the row and bubble elements stay.
import { h, icEl } from '../../core/dom.js';
import { safeColor } from '../../core/format.js';
import { callHook } from '../../core/hooks.js';
import { me } from '../../core/state.js';
import { avatar } from '../identity/avatar.js';
import { userPhoto } from '../identity/photos.js';
import { emojiOnlyCount, linkParts } from './links.js';
import { startsRun } from './runs.js';
import { metaEl, metaPad, reactChips } from './meta.js';
import { cardEl, cardDraws } from './cards.js';
import { attEl } from './att.js';

const parts = new WeakMap(); // row → its slots

/** Text with its links as elements; received text is only ever set as text. */
export function linkedText(text) {
  return linkParts(text).map((p) =>
    p.url
      ? h('a', {
        href: p.url,
        target: '_blank',
        rel: 'noopener noreferrer',
        text: p.label || p.url,
        onclick: (e) => e.stopPropagation(),
      })
      : p.text,
  );
}

/** The quoted author: "You" when the quoted message here is the user's own. */
function quotedName(room, reply) {
  const quoted = room && room.byId && typeof reply.mid === 'string' ? room.byId.get(reply.mid) : null;
  if (quoted && (quoted.mine || (me && quoted.from === me.id))) return 'You';
  return reply.name || 'Guest';
}

function quoteEl(room, reply, onJump) {
  return h(
    'button',
    {
      type: 'button',
      class: 'quote',
      title: 'Show the quoted message',
      onclick: (e) => {
        e.stopPropagation();
        onJump(reply.mid);
      },
    },
    h('b', { class: 'quote-name', text: quotedName(room, reply) }),
    h('span', { class: 'quote-text', text: reply.text || 'Attachment' }),
  );
}

/**
 * A new row for message `m`, which follows `prev` (or nothing). `on` gives the row its
 * actions: menu(m, bubble, event), react(m, emoji), jump(mid).
 */
export function buildRow(room, m, prev, on) {
  const run = startsRun(prev, m);
  const out = !!m.mine;
  const row = h('div', { class: 'msg-row ' + (out ? 'out' : 'in') + (run ? ' run-start' : ''), 'data-mid': m.mid });
  if (callHook('isSelected', m.mid)) row.classList.add('selected'); // a redrawn row stays selected
  const slots = {
    att: h('div', { class: 'm-att' }),
    card: h('div', { class: 'm-card' }),
    text: h('div', { class: 'm-text', dir: 'auto' }),
    meta: h('div', { class: 'm-meta' }),
    reacts: h('div', { class: 'm-reacts' }),
  };
  const name = !out && run ? h('div', { class: 'm-name', text: m.name || 'Guest' }) : null;
  if (name) name.style.color = safeColor(m.color);
  const bubble = h(
    'div',
    { class: 'bubble', tabindex: '0', 'aria-haspopup': 'menu' },
    name,
    m.reply && typeof m.reply === 'object' ? quoteEl(room, m.reply, on.jump) : null,
    m.fwd ? h('div', { class: 'm-fwd' }, icEl('forward', 14), h('span', { text: 'Forwarded' })) : null,
    slots.att,
    slots.card,
    slots.text,
    slots.meta,
  );
  if (m.card && m.card.type === 'sticker') bubble.classList.add('sticker');
  bubble.addEventListener('click', (e) => {
    if (e.target.closest('a, button, input, audio, video, label, select, textarea')) return;
    on.menu(m, bubble, e);
  });
  bubble.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    on.menu(m, bubble, e);
  });
  bubble.addEventListener('keydown', (e) => {
    if (e.target !== bubble || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    on.menu(m, bubble, e);
  });
  const av = out ? null : h('div', { class: 'msg-av' }, run ? avatar(m.name || 'Guest', m.color, 32, false, userPhoto(m.from)) : null);
  row.append(...[av, h('div', { class: 'msg-col' }, bubble, slots.reacts)].filter(Boolean));
  parts.set(row, { ...slots, bubble, on });
  fillAtt(room, row, m);
  fillCard(room, row, m);
  fillText(row, m);
  fillMeta(row, m);
  fillReacts(row, m);
  return row;
}

export function fillAtt(room, row, m) {
  const p = parts.get(row);
  if (!p) return;
  p.att.replaceChildren(...[attEl(room, m)].filter(Boolean));
  p.bubble.classList.toggle('has-att', !!m.att);
}

export function fillCard(room, row, m) {
  const p = parts.get(row);
  if (!p) return;
  p.card.replaceChildren(...[cardEl(room, m)].filter(Boolean));
  p.bubble.classList.toggle('has-card', cardDraws(m));
}

// The video-link card of a text is kept while the text stays the same, so a reaction or a
// seen tick redrawing the text block does not stop a video that is playing.
function previewFor(p, text) {
  if (p.previewText !== text) {
    const el = text ? callHook('videoPreview', text) : null;
    p.preview = el instanceof Node ? el : null;
    p.previewText = text;
  }
  return p.preview;
}

const EMOJI_CLASSES = ['emoji-only', 'emoji-1', 'emoji-2', 'emoji-3'];

/** The text block; left out when a card draws the message or an attachment has no text. */
export function fillText(row, m) {
  const p = parts.get(row);
  if (!p) return;
  const shown = !cardDraws(m) && !(m.att && !m.text);
  if (!shown) p.text.replaceChildren();
  else p.text.replaceChildren(...[previewFor(p, m.text), ...linkedText(m.text), metaPad(m)].filter(Boolean));
  p.bubble.classList.toggle('has-text', shown);
  // a text of one to three emoji and nothing else shows them large
  const big = shown && !m.att && !m.card ? emojiOnlyCount(m.text) : 0;
  p.bubble.classList.remove(...EMOJI_CLASSES);
  if (big) p.bubble.classList.add('emoji-only', 'emoji-' + big);
}

export function fillMeta(row, m) {
  const p = parts.get(row);
  if (!p) return;
  p.meta.replaceChildren(...metaEl(m));
  const pad = p.text.querySelector(':scope > .m-pad');
  if (pad) pad.replaceWith(metaPad(m));
  p.bubble.classList.toggle('pending', !!m.pending);
}

export function fillReacts(row, m) {
  const p = parts.get(row);
  if (!p) return;
  p.reacts.replaceChildren(...reactChips(m, (emoji) => p.on.react(m, emoji)));
}

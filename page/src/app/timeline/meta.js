// The small print of a bubble: the meta line (star, edited, time, delivery tick) and the row
// of reaction chips under it.
import { h } from '../../core/dom.js';
import { fmtTime } from '../../core/format.js';
import { me } from '../../core/state.js';

const isCall = (m) => !!(m.card && m.card.type === 'call');

/** The delivery tick of an own message: waiting, seen by someone, or sent. */
export function tickOf(m) {
  if (!m.mine || isCall(m)) return null;
  if (m.pending) return { text: '🕓', cls: 'm-tick pending', label: 'Waiting to send' };
  if (Array.isArray(m.seenBy) && m.seenBy.length) return { text: '✓✓', cls: 'm-tick seen', label: 'Seen' };
  return { text: '✓', cls: 'm-tick', label: 'Sent' };
}

/** The meta line's pieces as text, in order. */
export function metaTexts(m) {
  const out = [];
  if (m.star) out.push('★');
  if (m.edited && !isCall(m)) out.push('edited');
  out.push(fmtTime(m.ts));
  const tick = tickOf(m);
  if (tick) out.push(tick.text);
  return out;
}

export function metaEl(m) {
  const kids = [];
  if (m.star) kids.push(h('span', { class: 'm-star', text: '★', title: 'Starred' }));
  if (m.edited && !isCall(m)) kids.push(h('span', { class: 'm-edited', text: 'edited' }));
  kids.push(h('time', { datetime: Number.isFinite(m.ts) ? new Date(m.ts).toISOString() : null, text: fmtTime(m.ts) }));
  const tick = tickOf(m);
  if (tick) kids.push(h('span', { class: tick.cls, text: tick.text, title: tick.label, 'aria-label': tick.label }));
  return kids;
}

/** An invisible copy of the meta line at the end of the text, so the last line leaves it room. */
export function metaPad(m) {
  return h('span', { class: 'm-pad', 'aria-hidden': 'true', text: metaTexts(m).join(' ') });
}

/** One chip per emoji, in the order first used; the own reaction highlighted. */
export function reactChips(m, onTap) {
  const myId = me ? me.id : '';
  const chips = [];
  for (const emoji of Object.keys(m.reacts || {})) {
    const ids = m.reacts[emoji];
    if (!Array.isArray(ids) || !ids.length) continue;
    const mine = ids.includes(myId);
    const count = ids.length > 1 ? ' ' + ids.length : '';
    chips.push(
      h('button', {
        type: 'button',
        class: mine ? 'chip mine' : 'chip',
        'aria-pressed': mine ? 'true' : 'false',
        'aria-label': emoji + ' ' + ids.length + (mine ? ', yours' : ''),
        text: emoji + count,
        onclick: (e) => {
          e.stopPropagation();
          onTap(emoji);
        },
      }),
    );
  }
  return chips;
}

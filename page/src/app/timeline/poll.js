// The poll card and voting. A vote changes the own choice here, is saved, and goes out as
// "vote" with the whole new choice (an empty choice takes the vote back).
import { h } from '../../core/dom.js';
import { me } from '../../core/state.js';
import { setListOrDrop, ownList } from '../../relay/room-messages.js';
import { tell } from '../../relay/ui-callbacks.js';
import { pollTally, nextChoice, votersLine } from './poll-math.js';
import { memberName } from './preview.js';

/** Whether the user was removed from the chat (a removed member neither votes nor sends). */
export function removedMe(room) {
  const meta = room.chat.meta;
  return !!(room.chat.removedMe || (me && meta && Array.isArray(meta.removed) && meta.removed.includes(me.id)));
}

/** Taps option `option` of a poll message for the user. */
export function vote(room, m, option) {
  if (!room || !m || !me || removedMe(room)) return;
  const held = room.byId.get(m.mid);
  if (!held || !held.card || held.card.type !== 'poll') return;
  if (!Number.isInteger(option) || option < 0 || option >= held.card.opts.length) return;
  if (!held.votes || typeof held.votes !== 'object') held.votes = {};
  const sel = nextChoice(ownList(held.votes, me.id), option, !!held.card.multi);
  setListOrDrop(held.votes, me.id, sel);
  tell('msgChanged', room, held);
  room.save();
  // waits in the outbox while offline, like a message
  room.queue({ t: 'vote', mid: held.mid, from: me.id, sel });
}

export function pollEl(room, m) {
  const c = m.card;
  const myId = me ? me.id : '';
  const t = pollTally(c, m.votes, myId);
  const opts = c.opts.map((text, i) => {
    const chosen = t.mine.includes(i);
    const bar = h('span', { class: 'poll-bar', 'aria-hidden': 'true' });
    bar.style.width = t.pct[i] + '%';
    return h(
      'button',
      {
        type: 'button',
        class: chosen ? 'poll-opt chosen' : 'poll-opt',
        'aria-pressed': chosen ? 'true' : 'false',
        'aria-label': text + ', ' + t.counts[i] + (t.counts[i] === 1 ? ' vote' : ' votes'),
        onclick: (e) => {
          e.stopPropagation();
          vote(room, m, i);
        },
      },
      bar,
      h('span', { class: 'poll-check', 'aria-hidden': 'true', text: chosen ? '✓' : '' }),
      h('span', { class: 'poll-text', text }),
      h('span', { class: 'poll-n', text: String(t.counts[i]) }),
    );
  });
  return h(
    'div',
    { class: 'card-poll' },
    h('div', { class: 'poll-head' }, h('div', { class: 'poll-q', text: c.q }), h('div', { class: 'poll-hint', text: c.multi ? 'Select one or more' : 'Select one' })),
    h('div', { class: 'poll-opts' }, opts),
    h('div', { class: 'poll-foot', text: votersLine(t.voters, (id) => memberName(room, id), myId) }),
  );
}

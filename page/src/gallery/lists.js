// The gallery's lists: the links of a chat's texts and its other files, each row naming who
// sent it and when, with a button that shows the message in the chat.
import { h, icEl } from '../core/dom.js';
import { dayLabel, fmtSize, fmtTime } from '../core/format.js';
import { kindLabel, KIND_ICON } from '../files/types.js';

/** "You" or the sender's name, then the day and time. */
export function whoWhen(m) {
  const who = m.mine ? 'You' : m.name || 'Guest';
  return who + ' · ' + dayLabel(m.ts) + ', ' + fmtTime(m.ts);
}

/** The address without its scheme, for showing: "example.org". */
export function hostOf(url) {
  try {
    return new URL(url).hostname.replace(/^www\./i, '');
  } catch {
    return url;
  }
}

function jumpBtn(m, onJump) {
  return h(
    'button',
    {
      type: 'button',
      class: 'gal-jump',
      title: 'Show in chat',
      'aria-label': 'Show in chat',
      onclick: (e) => {
        e.stopPropagation();
        onJump(m);
      },
    },
    icEl('chat', 18),
  );
}

/** A link row: opens the address in a new tab, with no opener and no referrer. */
export function linkRow({ url, label, m }, onJump) {
  return h(
    'div',
    { class: 'gal-row', role: 'listitem' },
    h(
      'a',
      { class: 'gal-main', href: url, target: '_blank', rel: 'noopener noreferrer' },
      h('span', { class: 'gal-ic link', 'aria-hidden': 'true' }, icEl('link', 20)),
      h(
        'span',
        { class: 'gal-lines' },
        h('span', { class: 'gal-title', text: hostOf(url) }),
        h('span', { class: 'gal-url', text: label }),
        h('span', { class: 'gal-sub', text: whoWhen(m) }),
      ),
    ),
    jumpBtn(m, onJump),
  );
}

/** A file row: the kind's icon, the name, and the type, size, sender and time. */
export function docRow(m, onPick, onJump) {
  const att = m.att;
  const here = att.state === 'done' && !!att.blob;
  return h(
    'div',
    { class: 'gal-row' + (here ? '' : ' not-here'), role: 'listitem' },
    h(
      'button',
      {
        type: 'button',
        class: 'gal-main',
        title: here ? 'Save' : 'Show in chat',
        onclick: (e) => {
          e.stopPropagation();
          onPick(m);
        },
      },
      h('span', { class: 'gal-ic file', 'aria-hidden': 'true' }, icEl(KIND_ICON[att.kind] || 'file', 20)),
      h(
        'span',
        { class: 'gal-lines' },
        h('span', { class: 'gal-title', text: att.name }),
        h('span', { class: 'gal-sub', text: kindLabel(att) + ' · ' + fmtSize(att.size) + (here ? '' : ' · not on this device') }),
        h('span', { class: 'gal-sub', text: whoWhen(m) }),
      ),
    ),
    jumpBtn(m, onJump),
  );
}

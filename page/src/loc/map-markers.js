// The elements drawn on the chat map: a person's pin (avatar, name and how fresh), my own dot
// when I am not sharing, and a saved place's pin. Each is anchored at its point by CSS.
import { h, icEl } from '../core/dom.js';
import { safeColor } from '../core/format.js';
import { avatar } from '../app/identity/avatar.js';
import { userPhoto } from '../app/identity/photos.js';
import { lago } from './rules.js';
import './loc-icons.js';

/** A person's pin; faded when the position is old or the share ended. */
export function personPin(p, onclick) {
  const rec = p.rec;
  const name = p.mine ? 'You' : rec.name;
  const color = safeColor(rec.color);
  const pin = h(
    'button',
    {
      type: 'button',
      class: 'lm-person' + (p.live ? '' : ' faded') + (p.mine ? ' mine' : ''),
      title: name + ' · ' + lago(rec.ts),
      'aria-label': name + ', updated ' + lago(rec.ts),
      'data-id': p.id,
      onclick,
    },
    h('span', { class: 'lm-head' }, avatar(rec.name, color, 38, false, userPhoto(p.id))),
    h('span', { class: 'lm-tip', 'aria-hidden': 'true' }),
    h('span', { class: 'lm-name', text: name }),
  );
  pin.style.setProperty('--c', color);
  return pin;
}

/** My position as a blue dot (shown while I do not share). */
export const myDot = () => h('span', { class: 'lm-me', title: 'You', 'aria-label': 'You' });

/** A saved place's pin with its name. */
export function placePin(place, onclick) {
  return h(
    'button',
    { type: 'button', class: 'lm-place', title: place.name, 'aria-label': place.name, onclick },
    h('span', { class: 'lm-place-ic' }, icEl('home', 14)),
    h('span', { class: 'lm-place-name', text: place.name }),
  );
}

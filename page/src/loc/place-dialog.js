// "Add a place": a name, a radius, and where — the map's centre or my position now.
import { h } from '../core/dom.js';
import { openModal, closeModal, btn, toast } from '../core/ui.js';
import { RADII, R_DEFAULT, round5 } from './rules.js';
import { addPlace } from './places.js';
import { fixFailText, locNow } from './position.js';

export const NAME_MAX = 40;

/** Opens the dialog; center() gives the map's centre. */
export function placeDialog(room, center) {
  const name = h('input', { type: 'text', class: 'input', maxlength: String(NAME_MAX), placeholder: 'Home, school, work…', 'aria-label': 'Name' });
  let r = R_DEFAULT;
  let where = 'center';
  const chips = (values, pick, label, isOn) => {
    const box = h('div', { class: 'loc-chips', role: 'radiogroup', 'aria-label': label });
    const draw = () => {
      box.replaceChildren(...values.map(([v, text]) => h('button', {
        type: 'button', class: 'loc-chip' + (isOn(v) ? ' on' : ''), role: 'radio', 'aria-checked': isOn(v) ? 'true' : 'false',
        onclick: () => {
          pick(v);
          draw();
        },
      }, text)));
    };
    draw();
    return box;
  };
  const body = h(
    'div',
    { class: 'loc-place-form' },
    h('label', { class: 'loc-field' }, h('span', { text: 'Name' }), name),
    h('div', { class: 'loc-field' }, h('span', { text: 'Radius' }),
      chips(RADII.map((v) => [v, v + ' m']), (v) => (r = v), 'Radius', (v) => v === r)),
    h('div', { class: 'loc-field' }, h('span', { text: 'Where' }),
      chips([['center', 'Centre of the map'], ['me', 'My location now']], (v) => (where = v), 'Where', (v) => v === where)),
  );
  const save = async () => {
    const text = name.value.trim().slice(0, NAME_MAX);
    if (!text) {
      toast('Type a name');
      name.focus();
      return;
    }
    let pos;
    if (where === 'me') {
      try {
        pos = await locNow();
      } catch (e) {
        toast(fixFailText(e));
        return;
      }
    } else {
      pos = center();
    }
    const place = addPlace(room, { name: text, lat: round5(pos.lat), lng: round5(pos.lng), r });
    closeModal();
    if (place) toast('Saved ' + place.name);
  };
  name.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') save();
  });
  openModal('Add a place', body, [btn('Cancel', closeModal, 'ghost'), btn('Save', save)]);
}

// Adding a favourite by hand from the home page: a name and a web address.
import { h } from '../core/dom.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { decideAddress, refusalText } from './address.js';
import { addFav, hasFav, NAME_MAX } from './records.js';
import { engine, favs, setFavs } from './saved.js';

/** Opens the dialog; `done` runs after a favourite was added. */
export function favDialog(done) {
  const name = h('input', { type: 'text', maxlength: String(NAME_MAX), placeholder: 'For example: News', autocomplete: 'off' });
  const addr = h('input', {
    type: 'text', inputmode: 'url', placeholder: 'example.com', autocomplete: 'off', autocapitalize: 'off', spellcheck: 'false',
  });
  const add = () => {
    const d = decideAddress(addr.value, engine());
    if (d.kind !== 'url') {
      toast(d.kind === 'error' ? refusalText(d.reason) : 'Enter a web address, like example.com');
      addr.focus();
      return;
    }
    const list = favs();
    const known = hasFav(list, d.url);
    setFavs(addFav(list, d.url, name.value));
    closeModal();
    toast(known ? 'Favourite renamed' : 'Added to favourites');
    if (done) done();
  };
  const form = h(
    'form',
    { class: 'wb-favform', onsubmit: (e) => { e.preventDefault(); add(); } },
    h('label', { class: 'field-label' }, 'Name', name),
    h('label', { class: 'field-label' }, 'Address', addr),
    // Enter in either field adds
    h('button', { type: 'submit', hidden: true, tabindex: '-1' }),
  );
  openModal('Add favourite', form, [btn('Cancel', closeModal, 'ghost'), btn('Add', add)]);
}

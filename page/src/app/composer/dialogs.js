// The attach menu's dialogs: share a contact, create a poll, create an event. Each card is
// held to the same rules as a received one before it goes out with its readable text.
import { h } from '../../core/dom.js';
import { toast, openModal, closeModal, btn } from '../../core/ui.js';
import { active } from '../../core/state.js';
import { cleanCard } from '../timeline/card-clean.js';
import { contactText, pollText, eventText } from './card-text.js';

const POLL_MAX_OPTS = 12;
const DEFAULT_EVENT_TIME = '19:00';

function field(label, input) {
  return h('label', { class: 'fld' }, h('span', { class: 'fld-label', text: label }), input);
}

const input = (props) => h('input', { type: 'text', autocomplete: 'off', ...props });

/** Sends a card with its text to the chat that was open when the dialog opened. */
function sendCard(room, card, text) {
  if (!room || room.dead) return;
  room.sendMsg({ text, card });
  closeModal();
}

export function contactModal() {
  const room = active;
  const name = input({ maxlength: '60', autocomplete: 'name' });
  const phone = input({ type: 'tel', maxlength: '40', autocomplete: 'tel' });
  const email = input({ type: 'email', maxlength: '80', autocomplete: 'email' });
  const body = [field('Name', name), field('Phone number', phone), field('Email (optional)', email)];
  if (navigator.contacts && typeof navigator.contacts.select === 'function') {
    body.unshift(
      btn('Pick from phone contacts', async () => {
        try {
          const [c] = await navigator.contacts.select(['name', 'tel', 'email'], { multiple: false });
          if (!c) return;
          name.value = (c.name && c.name[0]) || '';
          phone.value = (c.tel && c.tel[0]) || '';
          email.value = (c.email && c.email[0]) || '';
        } catch {
          // the user closed the picker
        }
      }, 'ghost block'),
    );
  }
  openModal('Share a contact', h('div', { class: 'form' }, body), [
    btn('Cancel', closeModal, 'ghost'),
    btn('Send', () => {
      const card = cleanCard({ type: 'contact', name: name.value, phone: phone.value, email: email.value });
      if (!card) return toast('Type a name or a phone number');
      sendCard(room, card, contactText(card));
    }),
  ]);
}

export function pollModal() {
  const room = active;
  const q = input({ maxlength: '200', placeholder: 'Ask a question', 'aria-label': 'Question' });
  const list = h('div', { class: 'poll-fields' });
  const addOpt = () => {
    const n = list.children.length + 1;
    const opt = input({ maxlength: '100', placeholder: 'Option ' + n, 'aria-label': 'Option ' + n });
    list.append(opt);
    more.hidden = list.children.length >= POLL_MAX_OPTS;
    return opt;
  };
  const more = h('button', { type: 'button', class: 'link-btn add-opt', text: '+ Add option', onclick: () => addOpt().focus() });
  addOpt();
  addOpt();
  const multi = h('input', { type: 'checkbox' });
  const body = h(
    'div',
    { class: 'form' },
    q,
    h('div', { class: 'fld-label', text: 'Options' }),
    list,
    more,
    h('label', { class: 'check' }, multi, h('span', { text: 'Allow multiple answers' })),
  );
  openModal('Create poll', body, [
    btn('Cancel', closeModal, 'ghost'),
    btn('Send', () => {
      const opts = [...list.querySelectorAll('input')].map((i) => i.value);
      const card = cleanCard({ type: 'poll', q: q.value, opts, multi: multi.checked });
      if (!card) return toast('Type a question and at least 2 options');
      sendCard(room, card, pollText(card));
    }),
  ]);
}

const pad = (n) => String(n).padStart(2, '0');

/** Tomorrow's local date as YYYY-MM-DD. */
export function tomorrow(now = new Date()) {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
}

export function eventModal() {
  const room = active;
  const title = input({ maxlength: '100', placeholder: 'Event name', 'aria-label': 'Event name' });
  const date = h('input', { type: 'date', value: tomorrow(), 'aria-label': 'Date' });
  const time = h('input', { type: 'time', value: DEFAULT_EVENT_TIME, 'aria-label': 'Time' });
  const place = input({ maxlength: '120', placeholder: 'Location (optional)', 'aria-label': 'Location' });
  const note = h('textarea', { rows: '2', maxlength: '400', placeholder: 'Description (optional)', 'aria-label': 'Description' });
  const body = h('div', { class: 'form' }, title, h('div', { class: 'fld-row' }, date, time), place, note);
  openModal('Create event', body, [
    btn('Cancel', closeModal, 'ghost'),
    btn('Send', () => {
      const when = date.value ? date.value + (time.value ? 'T' + time.value : '') : '';
      const card = cleanCard({ type: 'event', title: title.value, when, place: place.value, note: note.value });
      if (!card) return toast('Type a name and choose a date');
      sendCard(room, card, eventText(card));
    }),
  ]);
}

// The attach menu: one row per way of adding something, each with its icon on a round
// coloured background. Rows whose feature is not part of the page yet stay out.
import { h, icEl } from '../../core/dom.js';
import { showMenu, hideMenu } from '../../core/ui.js';
import { active } from '../../core/state.js';
import { callHook, hooks } from '../../core/hooks.js';
import { sendFile, pickInput } from './files.js';
import { contactModal, pollModal, eventModal } from './dialogs.js';
import '../timeline/icons.js';

const has = (name) => typeof hooks[name] === 'function';
const files = () => has('sendBlob');

// Every picked file goes out in order, with its own name and the kind its type gives it.
const pickFiles = (accept) => () => {
  const room = active;
  if (room) pickInput(accept, true, (f) => sendFile(room, f, f.name));
};

const ITEMS = [
  { label: 'Document', color: '#7f66ff', icon: 'file', show: files, act: pickFiles('') },
  { label: 'Photos & videos', color: '#007bfc', icon: 'image', show: files, act: pickFiles('image/*,video/*') },
  { label: 'Camera', color: '#ff2e74', icon: 'camera', show: () => files() && has('camOpen'), act: () => callHook('camOpen') },
  { label: 'Audio', color: '#ff7429', icon: 'headphones', show: files, act: pickFiles('audio/*') },
  { label: 'Location', color: '#1fa855', icon: 'loc', show: () => has('locMenu'), act: () => callHook('locMenu', active) },
  { label: 'Contact', color: '#009de2', icon: 'contact', show: () => true, act: contactModal },
  { label: 'Poll', color: '#ffbc38', icon: 'poll', show: () => true, act: pollModal },
  { label: 'Event', color: '#ff2e74', icon: 'calendar', show: () => true, act: eventModal },
  {
    label: 'Sticker', color: '#02a698', icon: 'sticker', show: () => files() && has('stickerSend'),
    act: () => pickInput('image/*', false, (f) => callHook('stickerSend', f)),
  },
];

function item(it) {
  const dot = h('span', { class: 'att-dot', 'aria-hidden': 'true' }, icEl(it.icon, 20));
  dot.style.backgroundColor = it.color;
  return h(
    'button',
    {
      type: 'button',
      role: 'menuitem',
      class: 'mi att-mi',
      onclick: () => {
        hideMenu();
        if (active) it.act();
      },
    },
    dot,
    h('span', { text: it.label }),
  );
}

/** Opens the menu at the button's left edge, with its foot just above the button. */
export function openAttachMenu(button) {
  const r = button.getBoundingClientRect();
  const menu = showMenu(r.left, r.bottom, ITEMS.filter((it) => it.show()).map(item), { up: true, flipY: r.top - 6 });
  const first = menu.querySelector('button');
  if (first) first.focus();
}

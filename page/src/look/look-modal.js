// "Appearance": light or dark mode, the style of the panels, the accent colour, the size of
// message text and the chat wallpaper. Every choice shows at once (on the page behind and in
// the small chat at the top) and is kept at once; there is nothing to save.
import { h, icEl } from '../core/dom.js';
import { savedTheme, setTheme } from '../core/theme.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { ACCENTS, DEFAULT_LOOK, SIZES, STYLES, WALLS } from './look-rules.js';
import { changeLook, dropPhoto, keepPhoto, readLook } from './look-store.js';
import { applyLook, currentPhoto, loadWallPhoto, showPhoto } from './look-apply.js';
import { shrinkPhoto } from './look-photo.js';
import { choices, preview, section, wallFace } from './look-parts.js';

export const NOT_A_PICTURE = 'That file is not a picture this browser can open';
export const NOT_KEPT = 'The photo is shown, but this device could not keep it for next time';

const MODES = [
  ['light', 'Light', 'sun'],
  ['dark', 'Dark', 'moon'],
  ['system', 'System', 'screen'],
];

function change(patch) {
  applyLook(changeLook(patch));
}

// ---------------------------------------------------------------- sections

function modeSection() {
  return section(
    'Mode',
    choices({
      label: 'Mode',
      cls: 'ap-seg',
      value: savedTheme() || 'system',
      options: MODES.map(([value, name, icon]) => ({ value, name, face: icEl(icon, 18) })),
      onPick: (v) => setTheme(v === 'system' ? null : v),
    }),
  );
}

function styleSection(look) {
  return section(
    'Style',
    choices({
      label: 'Style',
      cls: 'ap-styles',
      value: look.style,
      options: STYLES.map(([value, name]) => ({
        value,
        name,
        // a tiny window: a panel, two bubbles and a bar, drawn in that style by the sheet
        face: h('span', { class: 'ap-style-face', 'data-style-face': value }, h('i'), h('b'), h('b'), h('i')),
      })),
      onPick: (style) => change({ style }),
    }),
  );
}

function accentSection(look) {
  const custom = !ACCENTS.some(([c]) => c === look.accent);
  const picker = h('input', { type: 'color', class: 'ap-custom-in', 'aria-label': 'Custom color', title: 'Custom color' });
  picker.value = look.accent;
  const customOpt = h('label', { class: 'ap-opt ap-custom' + (custom ? ' on' : ''), title: 'Custom color' }, picker, h('span', { class: 'ap-swatch' }, icEl('plus', 16)));
  const group = choices({
    label: 'Accent color',
    cls: 'ap-swatches',
    value: look.accent,
    options: ACCENTS.map(([value, name]) => ({ value, title: name, face: h('span', { class: 'ap-swatch', style: '--sw:' + value }, icEl('check', 16)) })),
    onPick: (accent) => {
      customOpt.classList.remove('on');
      change({ accent });
    },
  });
  // "input" follows the colour while it is dragged; the record is cleaned (too pale a colour deepens)
  picker.addEventListener('input', () => {
    for (const r of group.querySelectorAll('input')) r.checked = false;
    customOpt.classList.add('on');
    change({ accent: picker.value });
  });
  // once the picker closes it shows the colour in use, which a pale pick has deepened
  picker.addEventListener('change', () => {
    picker.value = readLook().accent;
  });
  group.append(customOpt);
  return section('Accent color', group);
}

function sizeSection(look) {
  return section(
    'Message text size',
    choices({
      label: 'Message text size',
      cls: 'ap-seg ap-sizes',
      value: look.size,
      options: SIZES.map(([value, name, px]) => ({
        value,
        name,
        face: h('span', { class: 'ap-size-face', style: 'font-size:' + Math.round(px * 1.15) + 'px', text: 'Aa' }),
      })),
      onPick: (size) => change({ size }),
    }),
  );
}

// The wallpaper tiles change with the photo (a thumbnail once one is kept), so they are
// drawn into a box of their own that can be filled again.
function wallSection(fileIn) {
  const box = h('div', { class: 'ap-walls-box' });
  const draw = () => {
    const photo = currentPhoto();
    const now = readLook();
    const shown = now.wall === 'photo' && !photo ? 'none' : now.wall;
    const options = WALLS.filter(([id]) => id !== 'photo' || photo).map(([value, name]) => ({ value, title: name, face: wallFace(value) }));
    const group = choices({ label: 'Chat wallpaper', cls: 'ap-walls', value: shown, options, onPick: (wall) => change({ wall }) });
    if (!photo) {
      group.append(
        h('button', { type: 'button', class: 'ap-opt ap-add', title: 'Choose a photo', onclick: () => fileIn.click() }, h('span', { class: 'ap-wall-face' }, icEl('image', 20), h('span', { text: 'Photo' }))),
      );
    }
    const tools = photo
      ? h('div', { class: 'ap-photo-tools' }, btn('Change photo', () => fileIn.click(), 'ghost small'), btn('Remove photo', removePhoto, 'ghost small danger-text'))
      : null;
    box.replaceChildren(...[group, tools].filter(Boolean));
  };
  async function removePhoto() {
    await dropPhoto();
    showPhoto(null);
    if (readLook().wall === 'photo') change({ wall: 'none' });
    if (box.isConnected) draw();
  }
  fileIn.addEventListener('change', async () => {
    const file = fileIn.files && fileIn.files[0];
    fileIn.value = ''; // the same file can be picked again
    if (!file) return;
    const blob = await shrinkPhoto(file);
    if (!blob) {
      toast(NOT_A_PICTURE);
      return;
    }
    const kept = await keepPhoto(blob);
    showPhoto(blob);
    change({ wall: 'photo' });
    if (!kept) toast(NOT_KEPT);
    if (box.isConnected) draw();
  });
  draw();
  // the kept photo may still be on its way from the file store
  if (!currentPhoto()) loadWallPhoto().then((p) => p && box.isConnected && draw());
  return section('Chat wallpaper', box);
}

// ---------------------------------------------------------------- the screen

function body() {
  const look = readLook();
  const fileIn = h('input', { type: 'file', accept: 'image/*', class: 'ap-file', hidden: true, 'aria-label': 'Wallpaper photo' });
  const reset = h('button', {
    type: 'button',
    class: 'link-btn ap-reset',
    text: 'Reset to default',
    onclick: () => {
      setTheme(null);
      applyLook(changeLook(DEFAULT_LOOK));
      redraw(reset);
    },
  });
  return h(
    'div',
    { class: 'ap' },
    preview(),
    modeSection(),
    styleSection(look),
    accentSection(look),
    sizeSection(look),
    wallSection(fileIn),
    fileIn,
    h('div', { class: 'ap-foot' }, reset),
  );
}

// Only the body is drawn again: the buttons, with a "‹ Settings" put there by the desktop
// Settings, stay.
function redraw(inside) {
  const host = inside.closest('.card-body');
  if (!host) return;
  const top = host.scrollTop;
  host.replaceChildren(body());
  host.scrollTop = top;
}

/** Opens the appearance screen. */
export function lookModal() {
  const card = openModal('Appearance', body(), [btn('Done', closeModal)]);
  // the keyboard starts on the mode in use, not on the first one
  setTimeout(() => {
    const on = card.querySelector('.ap-radio:checked');
    const at = document.activeElement;
    if (on && card.isConnected && (!card.contains(at) || at.classList.contains('ap-radio'))) on.focus({ preventScroll: true });
  }, 40);
  return card;
}

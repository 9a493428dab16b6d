// A photo full screen on a dark layer, with Save, Share and Close. A tap anywhere but the
// buttons closes it, and so does Escape.
import { h, icEl } from '../../core/dom.js';
import { saveAtt } from './save.js';
import { shareAtt, canShareFiles } from './share.js';

let open = null;

function close() {
  if (!open) return;
  const { layer, onKey, back } = open;
  open = null;
  document.removeEventListener('keydown', onKey, true);
  layer.remove();
  if (back && typeof back.focus === 'function') back.focus({ preventScroll: true });
}

/** A button of the viewer's bar; its tap never reaches the layer under it, which closes. */
export function barBtn(icon, label, onPick) {
  return h(
    'button',
    {
      type: 'button',
      class: 'lb-btn',
      title: label,
      onclick: (e) => {
        e.stopPropagation();
        onPick();
      },
    },
    icEl(icon, 20),
    h('span', { text: label }),
  );
}

export function openLightbox(att) {
  if (!att || !att.url) return;
  close();
  const closeBtn = barBtn('x', 'Close', close);
  const bar = h(
    'div',
    { class: 'lb-bar' },
    barBtn('download', 'Save', () => saveAtt(att)),
    canShareFiles() ? barBtn('share', 'Share', () => shareAtt(att)) : null,
    closeBtn,
  );
  const layer = h('div', { class: 'lightbox', role: 'dialog', 'aria-modal': 'true', 'aria-label': att.name }, h('img', { class: 'lb-img', src: att.url, alt: att.name }), bar);
  layer.addEventListener('click', (e) => {
    if (!bar.contains(e.target)) close();
  });
  const onKey = (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };
  document.addEventListener('keydown', onKey, true);
  open = { layer, onKey, back: document.activeElement };
  document.body.append(layer);
  closeBtn.focus({ preventScroll: true });
}

export const lightboxOpen = () => !!open;

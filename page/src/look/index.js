// The appearance screen. The kept look is put on the page as this module loads, before the
// start sequence draws anything; the wallpaper photo follows as soon as the file store has it.
import { $ } from '../core/dom.js';
import { hooks } from '../core/hooks.js';
import { applyTheme } from '../core/theme.js';
import { LOOK_KEY } from './look-rules.js';
import { readLook } from './look-store.js';
import { applyLook, loadWallPhoto } from './look-apply.js';
import { lookModal } from './look-modal.js';

function start(fresh = false) {
  const look = readLook();
  applyLook(look);
  if (look.wall === 'photo') loadWallPhoto(fresh);
}

try {
  start();
} catch {
  // a page without a usable root or storage starts in the plain look
}

hooks.lookModal = lookModal;

hooks.wire.push(() => {
  const b = $('#lookBtn');
  if (b) b.addEventListener('click', () => lookModal());
  // another tab of the page changed the look: follow it
  window.addEventListener('storage', (e) => {
    if (e.key === LOOK_KEY) start(true);
    else if (e.key === 'vq.theme') applyTheme();
  });
});

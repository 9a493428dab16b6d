// The call background behind the voice look: one of the dark gradients, or the other
// person's photo (the chat's with more people), as the user picked it.
import { store } from '../core/store.js';
import { chatPhoto } from '../app/identity/avatar.js';
import { userPhoto } from '../app/identity/photos.js';

/** Call backgrounds: dark gradients, each with three accent colours. */
export const CBG = [
  { id: 'aurora', name: 'Aurora', g: ['#0b1d2e', '#1fb58f', '#6b4ad8'] },
  { id: 'ocean', name: 'Ocean', g: ['#061a2b', '#1d6fb8', '#17b3c9'] },
  { id: 'sunset', name: 'Sunset', g: ['#230d1c', '#e0604a', '#b03a86'] },
  { id: 'forest', name: 'Forest', g: ['#0b1a12', '#2f8a4c', '#9bbf3a'] },
  { id: 'night', name: 'Midnight', g: ['#07091a', '#2b3a9c', '#5b2a8c'] },
  { id: 'photo', name: 'Their photo', g: null },
  { id: 'plain', name: 'Plain', g: ['#15191f', '#2a313b', '#1d232b'] },
];

export const cbgId = () => {
  const v = store.get('vq.cbg', 'aurora');
  return CBG.some((b) => b.id === v) ? v : 'aurora';
};

/** Draws the picked background; `view`: the call screen's elements (only read here). */
export function applyBg(view, c) {
  if (!view.root) return;
  const id = cbgId();
  let photo = null;
  if (id === 'photo') {
    const peers = [...c.peers.values()];
    photo = (peers.length === 1 && userPhoto(peers[0].id)) || chatPhoto(c.room);
  }
  const b = CBG.find((x) => x.id === id && x.g) || CBG[0];
  view.bg.style.backgroundImage = photo
    ? `linear-gradient(rgba(0,0,0,.55), rgba(0,0,0,.7)), url("${photo}")`
    : `radial-gradient(circle at 18% 12%, ${b.g[1]}cc 0, transparent 55%), radial-gradient(circle at 85% 88%, ${b.g[2]}cc 0, transparent 55%), linear-gradient(160deg, ${b.g[0]}, #05070a)`;
  view.bg.classList.toggle('photo', !!photo);
}

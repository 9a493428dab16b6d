// Reactions floating up over the call for 3 s, and the box that offers to turn my camera on
// when the other person turned theirs on.
import { h } from '../core/dom.js';
import { btn } from '../core/ui.js';
import { camTrack } from './state.js';

const FLOAT_MS = 3000;
const VREQ_MS = 30000;

const floating = new Set();
let vreqT = null;

/** `view`: the call screen's elements (screen.js keeps them; only read here). */
export function showReaction(view, c, emoji, name) {
  if (!view.root || view.call !== c) return;
  const el = h('div', { class: 'c3-float' }, h('span', { class: 'e', text: emoji }), name ? h('span', { class: 'n', text: name }) : null);
  el.style.left = 12 + Math.random() * 66 + '%';
  view.rx.append(el);
  const t = setTimeout(() => {
    floating.delete(t);
    el.remove();
  }, FLOAT_MS);
  floating.add(t);
}

export function hideVreq(view) {
  clearTimeout(vreqT);
  vreqT = null;
  if (view.vreq) view.vreq.replaceChildren();
}

export function showVreq(view, c, name, onAccept) {
  if (!view.root || view.call !== c) return;
  const cam = camTrack(c);
  if (cam && cam.enabled && cam.readyState === 'live') return;
  hideVreq(view);
  view.vreq.append(
    h(
      'div',
      { class: 'c3-vreq', role: 'alert' },
      h('div', { class: 'c3-vreq-t', text: (name || 'They') + ' turned on video' }),
      h('div', { class: 'c3-vreq-s', text: 'Turn on your camera too?' }),
      h(
        'div',
        { class: 'c3-vreq-a' },
        btn('Not now', () => hideVreq(view), 'ghost'),
        btn('Turn on camera', () => {
          hideVreq(view);
          if (onAccept) onAccept();
        }),
      ),
    ),
  );
  vreqT = setTimeout(() => hideVreq(view), VREQ_MS);
}

export function clearReactions(view) {
  for (const t of floating) clearTimeout(t);
  floating.clear();
  hideVreq(view);
}

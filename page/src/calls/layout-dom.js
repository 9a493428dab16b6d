// Puts the tiles where the layout says: one tile full, pages of a grid with page dots, or a
// spotlight with a filmstrip. Tiles are moved, never rebuilt, so their videos keep playing.
import { h, icEl } from '../core/dom.js';
import { store } from '../core/store.js';
import { toast } from '../core/ui.js';
import { computeLayout, isWide } from './layout.js';
import { placePip } from './pip.js';
import { avatar, chatAvatar } from '../app/identity/avatar.js';
import { userPhoto } from '../app/identity/photos.js';

const TIP_DELAY_MS = 1200;
const TIP_ONE = 'Tip: drag your picture to move it · tap it or swipe to swap · double-tap to fit';
const TIP_MANY = 'Tip: tap a person to pin · swipe to switch · double-tap to fit';

// Kept by element, as the view is rebuilt for each call: the pages that report their scroll,
// and the peer the voice look's big picture shows ('' for the chat's).
const scrollWired = new WeakSet();
const heroOf = new WeakMap();

/** The single peer's name with one peer, else the chat's. */
export function headerName(c) {
  if (c.peers.size === 1) return [...c.peers.values()][0].name;
  return (c.room && c.room.chat && c.room.chat.name) || '';
}

function moveInto(parent, els) {
  // only touch the tree where the order differs: moving a playing video costs a re-layout
  const kids = parent.children;
  let same = kids.length === els.length;
  for (let i = 0; same && i < els.length; i++) same = kids[i] === els[i];
  if (!same) parent.replaceChildren(...els);
}

function activeDot(view) {
  const el = view.pages;
  if (!el || view.dots.hidden) return;
  const at = el.clientWidth ? Math.round(el.scrollLeft / el.clientWidth) : 0;
  view.dots.querySelectorAll('button').forEach((d, i) => d.classList.toggle('on', i === at));
}

function drawDots(view, count) {
  view.dots.hidden = count < 2;
  if (view.dots.children.length === count) return activeDot(view);
  view.dots.replaceChildren(
    ...Array.from({ length: count }, (_, i) =>
      h('button', {
        type: 'button',
        class: i === 0 ? 'on' : '',
        'aria-label': 'Page ' + (i + 1),
        onclick: () => view.pages.scrollTo({ left: i * view.pages.clientWidth, behavior: 'smooth' }),
      }),
    ),
  );
  if (!scrollWired.has(view.pages)) {
    scrollWired.add(view.pages);
    view.pages.addEventListener('scroll', () => activeDot(view), { passive: true });
  }
}

function maybeTip(view, c, n) {
  if (!c.video || n < 1 || c.cui.tipT || store.get('vq.callTip', false)) return;
  c.cui.tipT = setTimeout(() => {
    if (!view.root || view.call !== c || store.get('vq.callTip', false)) return;
    store.set('vq.callTip', true);
    toast(c.peers.size === 1 ? TIP_ONE : TIP_MANY);
  }, TIP_DELAY_MS);
}

/** `view`: the call screen's elements (screen.js keeps them; only read here). */
export function layoutGrid(view, c) {
  if (!view.root || view.call !== c) return;
  const cui = c.cui;
  const peers = [...c.peers.values()].filter((p) => p.tile);
  const ids = peers.map((p) => p.id);
  const tileOf = new Map(peers.map((p) => [p.id, p.tile]));
  if (cui.pin && !tileOf.has(cui.pin)) cui.pin = '';
  const wide = isWide(window.innerWidth, window.innerHeight);
  const lay = computeLayout({ ids, wide, mode: cui.mode, pin: cui.pin, speaker: cui.spk });
  const bigChanged = cui.big !== lay.big;
  cui.lay = lay;
  cui.big = lay.big;
  if (lay.mode !== 'one') cui.swap = false;

  const r = view.root.classList;
  for (const m of ['one', 'grid', 'spot']) r.toggle('m-' + m, lay.mode === m);
  r.toggle('alone', ids.length === 0);
  r.toggle('swap', lay.mode === 'one' && cui.swap && ids.length === 1);
  r.toggle('wide', wide);

  for (const p of peers) {
    p.tile.classList.toggle('pinned', p.id === cui.pin);
    p.tile.classList.toggle('big', p.id === lay.big && lay.mode === 'spot');
  }

  if (lay.mode === 'grid') {
    const pageEls = lay.pages.map((pg, i) => {
      const el = view.pages.children[i] || h('div', { class: 'c3-page' });
      el.style.setProperty('--cols', String(pg.cols));
      el.style.setProperty('--rows', String(Math.ceil(pg.ids.length / pg.cols)));
      moveInto(el, pg.ids.map((id) => tileOf.get(id)));
      return el;
    });
    moveInto(view.big, []);
    moveInto(view.strip, []);
    moveInto(view.pages, pageEls);
    drawDots(view, lay.pages.length);
  } else {
    moveInto(view.pages, []);
    drawDots(view, 0);
    const bigTile = lay.big ? tileOf.get(lay.big) : null;
    moveInto(view.big, bigTile ? [bigTile] : []);
    moveInto(view.strip, lay.strip.map((id) => tileOf.get(id)));
    if (bigTile && bigChanged && cui.anim) {
      bigTile.classList.remove('slide-next', 'slide-prev');
      void bigTile.offsetWidth; // restart the slide for this step only
      bigTile.classList.add('slide-' + cui.anim);
      cui.anim = '';
    }
  }

  view.layoutBtn.hidden = !lay.toggle;
  if (lay.toggle && view.layoutBtn.title !== lay.toggle) {
    view.layoutBtn.title = lay.toggle;
    view.layoutBtn.setAttribute('aria-label', lay.toggle);
    view.layoutBtn.replaceChildren(icEl(lay.mode === 'spot' ? 'grid' : 'user', 20));
  }
  const name = headerName(c);
  if (view.name.textContent !== name) {
    view.name.textContent = name;
    view.tname.textContent = name;
  }
  // the voice look's big picture follows the name: the one peer's, else the chat's
  const heroFor = peers.length === 1 ? peers[0].id : '';
  if ((heroOf.get(view.heroAva) ?? '') !== heroFor) {
    heroOf.set(view.heroAva, heroFor);
    const p = peers[0];
    view.heroAva.replaceChildren(heroFor ? avatar(p.name, p.color, 110, false, userPhoto(p.id)) : chatAvatar(c.room, 110));
  }
  maybeTip(view, c, ids.length);
  placePip(view, c);
}

/** The layout button: spotlight ↔ grid; leaving the spotlight clears the pin. */
export function toggleLayout(view, c) {
  const lay = c.cui.lay;
  if (lay && lay.mode === 'spot') {
    c.cui.mode = 'grid';
    c.cui.pin = '';
  } else c.cui.mode = 'spot';
  layoutGrid(view, c);
}

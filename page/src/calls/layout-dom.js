// Puts the tiles where the layout says: one tile full, pages of a grid with page dots, or a
// spotlight with a filmstrip. Tiles are moved, never rebuilt, so their videos keep playing.
import { h, icEl } from '../core/dom.js';
import { store } from '../core/store.js';
import { toast } from '../core/ui.js';
import { computeLayout, isWide } from './layout.js';
import { ui } from './screen.js';
import { placePip } from './pip.js';
import { avatar, chatAvatar } from '../app/identity/avatar.js';
import { userPhoto } from '../app/identity/photos.js';

const TIP_DELAY_MS = 1200;
const TIP_ONE = 'Tip: drag your picture to move it · tap it or swipe to swap · double-tap to fit';
const TIP_MANY = 'Tip: tap a person to pin · swipe to switch · double-tap to fit';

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

function activeDot() {
  const el = ui.pages;
  if (!el || ui.dots.hidden) return;
  const at = el.clientWidth ? Math.round(el.scrollLeft / el.clientWidth) : 0;
  ui.dots.querySelectorAll('button').forEach((d, i) => d.classList.toggle('on', i === at));
}

function drawDots(count) {
  ui.dots.hidden = count < 2;
  if (ui.dots.children.length === count) return activeDot();
  ui.dots.replaceChildren(
    ...Array.from({ length: count }, (_, i) =>
      h('button', {
        type: 'button',
        class: i === 0 ? 'on' : '',
        'aria-label': 'Page ' + (i + 1),
        onclick: () => ui.pages.scrollTo({ left: i * ui.pages.clientWidth, behavior: 'smooth' }),
      }),
    ),
  );
  if (!ui.pagesWired) {
    ui.pagesWired = true;
    ui.pages.addEventListener('scroll', activeDot, { passive: true });
  }
}

function maybeTip(c, n) {
  if (!c.video || n < 1 || c.cui.tipT || store.get('vq.callTip', false)) return;
  c.cui.tipT = setTimeout(() => {
    if (!ui.root || ui.call !== c || store.get('vq.callTip', false)) return;
    store.set('vq.callTip', true);
    toast(c.peers.size === 1 ? TIP_ONE : TIP_MANY);
  }, TIP_DELAY_MS);
}

export function layoutGrid(c) {
  if (!ui.root || ui.call !== c) return;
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

  const r = ui.root.classList;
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
      const el = ui.pages.children[i] || h('div', { class: 'c3-page' });
      el.style.setProperty('--cols', String(pg.cols));
      el.style.setProperty('--rows', String(Math.ceil(pg.ids.length / pg.cols)));
      moveInto(el, pg.ids.map((id) => tileOf.get(id)));
      return el;
    });
    moveInto(ui.big, []);
    moveInto(ui.strip, []);
    moveInto(ui.pages, pageEls);
    drawDots(lay.pages.length);
  } else {
    moveInto(ui.pages, []);
    drawDots(0);
    const bigTile = lay.big ? tileOf.get(lay.big) : null;
    moveInto(ui.big, bigTile ? [bigTile] : []);
    moveInto(ui.strip, lay.strip.map((id) => tileOf.get(id)));
    if (bigTile && bigChanged && cui.anim) {
      bigTile.classList.remove('slide-next', 'slide-prev');
      void bigTile.offsetWidth; // restart the slide for this step only
      bigTile.classList.add('slide-' + cui.anim);
      cui.anim = '';
    }
  }

  ui.layoutBtn.hidden = !lay.toggle;
  if (lay.toggle && ui.layoutBtn.title !== lay.toggle) {
    ui.layoutBtn.title = lay.toggle;
    ui.layoutBtn.setAttribute('aria-label', lay.toggle);
    ui.layoutBtn.replaceChildren(icEl(lay.mode === 'spot' ? 'grid' : 'user', 20));
  }
  const name = headerName(c);
  if (ui.name.textContent !== name) {
    ui.name.textContent = name;
    ui.tname.textContent = name;
  }
  // the voice look's big picture follows the name: the one peer's, else the chat's
  const heroFor = peers.length === 1 ? peers[0].id : '';
  if (ui.heroFor !== heroFor) {
    ui.heroFor = heroFor;
    const p = peers[0];
    ui.heroAva.replaceChildren(heroFor ? avatar(p.name, p.color, 110, false, userPhoto(p.id)) : chatAvatar(c.room, 110));
  }
  maybeTip(c, ids.length);
  placePip(c);
}

/** The layout button: spotlight ↔ grid; leaving the spotlight clears the pin. */
export function toggleLayout(c) {
  const lay = c.cui.lay;
  if (lay && lay.mode === 'spot') {
    c.cui.mode = 'grid';
    c.cui.pin = '';
  } else c.cui.mode = 'spot';
  layoutGrid(c);
}

// The in-app browser: full screen on a phone, a large panel on a wide screen. The address bar
// opens addresses and searches words with the chosen engine; back and forward follow the view's
// own list; the page shows in a sandboxed frame, and the home page when none is open.
import { h, icEl } from '../core/dom.js';
import { menuOpen, modalOpen, onEscape, toast } from '../core/ui.js';
import { decideAddress, refusalText } from './address.js';
import { searchName } from './engines.js';
import * as nav from './nav-stack.js';
import { makeFrame } from './frame.js';
import { endEditing, homePage } from './home.js';
import { addFav, hasFav, removeFav, siteName } from './records.js';
import * as saved from './saved.js';
import './web-icons.js';

const SUGGEST_MAX = 100;

let cur = null; // { el, stage, input, suggest, tools, note, stack, shown }

export const webOpen = () => !!cur;

function tool(icon, label, onclick, cls) {
  return h('button', { type: 'button', class: 'wb-tool' + (cls ? ' ' + cls : ''), title: label, 'aria-label': label, onclick }, icEl(icon, 22));
}

/** Opens the view, or uses the open one; with an address or words, goes there. */
export function webModal(url) {
  const fresh = !cur;
  if (fresh) build();
  const asked = typeof url === 'string' && url.trim() !== '';
  // a refused address leaves an open view as it was; a new one shows its home page
  if (!(asked && go(url)) && (fresh || !asked)) showHome();
}

export function webClose() {
  if (!cur) return;
  const { el } = cur;
  cur = null;
  endEditing();
  el.remove(); // the frame goes with it, and its page stops
}

/** The phone's Back button: a step back in the view's own list, and from its start, close. */
export function webBack() {
  if (!cur) return;
  if (nav.canBack(cur.stack)) step(nav.back);
  else webClose();
}

/** Opens what the text means: an address, or a search; refused texts only say why. */
export function go(text) {
  if (!cur) return false;
  const engine = saved.engine();
  const d = decideAddress(text, engine);
  if (d.kind === 'empty') return false;
  if (d.kind === 'error') {
    toast(refusalText(d.reason));
    return false;
  }
  // the address already shown, entered again, loads it again
  const again = nav.current(cur.stack) === d.url;
  cur.stack = nav.push(cur.stack, d.url);
  show(d.kind === 'search' ? searchName(d.words, engine) : '', again);
  return true;
}

function showHome() {
  cur.stack = nav.home(cur.stack);
  show(null);
}

function step(fn) {
  if (!cur) return;
  const next = fn(cur.stack);
  if (next === cur.stack) return;
  cur.stack = next;
  show('');
}

function reload() {
  if (cur && nav.current(cur.stack)) show(null, true);
}

/**
 * Draws the current entry: the home page, or the page in a fresh frame. `visit` is the name
 * the history gets for it ('' for the page's own), or null when this is no new visit.
 */
function show(visit, force) {
  const url = nav.current(cur.stack);
  if (!url) {
    cur.shown = null;
    cur.el.classList.remove('loading');
    cur.stage.replaceChildren(homePage({ open: go, changed: redrawHome }));
  } else if (force || cur.shown !== url) {
    cur.shown = url;
    const priv = saved.isPrivate();
    cur.el.classList.add('loading');
    const frame = makeFrame(url, {
      priv,
      onLoad: () => {
        if (cur && cur.stage.contains(frame)) cur.el.classList.remove('loading');
      },
    });
    cur.stage.replaceChildren(frame);
    if (visit !== null) {
      saved.noteVisit(url, visit);
      fillSuggestions();
    }
  }
  drawBar();
}

function redrawHome() {
  if (!cur || nav.current(cur.stack)) return;
  const top = cur.stage.firstChild ? cur.stage.firstChild.scrollTop : 0;
  cur.stage.replaceChildren(homePage({ open: go, changed: redrawHome }));
  if (cur.stage.firstChild) cur.stage.firstChild.scrollTop = top;
  fillSuggestions();
  drawBar();
}

function drawBar() {
  const { tools, input, el, note } = cur;
  const url = nav.current(cur.stack);
  const priv = saved.isPrivate();
  el.classList.toggle('wb-private', priv);
  el.classList.toggle('wb-onpage', !!url);
  if (document.activeElement !== input) input.value = url || '';
  tools.back.disabled = !nav.canBack(cur.stack);
  tools.forward.disabled = !nav.canForward(cur.stack);
  tools.reload.disabled = !url;
  tools.home.disabled = !url; // the home page is already showing
  tools.open.disabled = !url;
  tools.star.disabled = !url;
  const fav = !!url && hasFav(saved.favs(), url);
  tools.star.classList.toggle('on', fav);
  tools.star.setAttribute('aria-pressed', String(fav));
  tools.star.title = fav ? 'Remove from favourites' : 'Add to favourites';
  tools.star.setAttribute('aria-label', tools.star.title);
  const secure = !!url && url.startsWith('https:');
  cur.siteIc.replaceChildren(icEl(priv ? 'incognito' : !url ? 'search' : secure ? 'lock' : 'globe', 18));
  cur.siteIc.title = priv ? 'Private mode' : !url ? '' : secure ? 'Secure connection' : 'Not secure: this page is not on https';
  cur.siteIc.classList.toggle('warn', !!url && !secure && !priv);
  note.hidden = !url;
}

function toggleFav() {
  const url = cur && nav.current(cur.stack);
  if (!url) return;
  const list = saved.favs();
  if (hasFav(list, url)) {
    saved.setFavs(removeFav(list, url));
    toast('Removed from favourites');
  } else {
    saved.setFavs(addFav(list, url, siteName(url)));
    toast('Added to favourites');
  }
  fillSuggestions();
  drawBar();
}

/** Hands the page to the system's browser, without a way back into the app. */
function openOutside() {
  const url = cur && nav.current(cur.stack);
  if (!url) return;
  window.open(url, '_blank', 'noopener,noreferrer');
}

/** Addresses the bar offers while typing: favourites, then the newest history. */
function fillSuggestions() {
  if (!cur) return;
  const seen = new Set();
  const opts = [];
  for (const r of [...saved.favs(), ...saved.history()]) {
    if (seen.has(r.u) || opts.length >= SUGGEST_MAX) continue;
    seen.add(r.u);
    opts.push(h('option', { value: r.u, label: r.n }));
  }
  cur.suggest.replaceChildren(...opts);
}

function build() {
  const input = h('input', {
    type: 'text', class: 'wb-input', inputmode: 'url', enterkeyhint: 'go', autocomplete: 'off', autocapitalize: 'off',
    spellcheck: 'false', placeholder: 'Search or type an address', 'aria-label': 'Address or search', list: 'wb-suggest',
  });
  input.addEventListener('focus', () => setTimeout(() => input.select(), 0));
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    // the first Escape gives the typed text up, the next one closes the view
    const shown = (cur && nav.current(cur.stack)) || '';
    if (input.value === shown) return;
    e.stopPropagation();
    input.value = shown;
    input.select();
  });
  input.addEventListener('blur', () => {
    if (cur) input.value = nav.current(cur.stack) || '';
  });
  const suggest = h('datalist', { id: 'wb-suggest' });
  const siteIc = h('span', { class: 'wb-site' });
  const form = h(
    'form',
    {
      class: 'wb-addr', role: 'search',
      onsubmit: (e) => {
        e.preventDefault();
        if (go(input.value)) input.blur();
      },
    },
    siteIc,
    h('span', { class: 'wb-privtag', text: 'Private' }),
    input,
    suggest,
    h('span', { class: 'wb-progress', 'aria-hidden': 'true' }),
  );
  const tools = {
    back: tool('back', 'Back', () => step(nav.back)),
    forward: tool('chevronRight', 'Forward', () => step(nav.forward)),
    reload: tool('refresh', 'Reload', reload),
    home: tool('home', 'Home', () => cur && showHome()),
    star: tool('star', 'Add to favourites', toggleFav, 'wb-star'),
    open: tool('external', 'Open in your browser', openOutside),
  };
  const note = h('div', { class: 'wb-note', hidden: true },
    icEl('info', 16),
    h('span', { text: 'Blank page? Some sites block apps.' }),
    h('button', { type: 'button', class: 'link-btn', onclick: openOutside }, 'Open in your browser'));
  const stage = h('div', { class: 'wb-stage' });
  const panel = h(
    'div',
    { class: 'wb', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Browser' },
    h('div', { class: 'wb-barbg', 'aria-hidden': 'true' }),
    h('div', { class: 'wb-footbg', 'aria-hidden': 'true' }),
    tool('x', 'Close browser', webClose, 'wb-close'),
    h('div', { class: 'wb-nav' }, tools.back, tools.forward, tools.reload, tools.home),
    form,
    h('div', { class: 'wb-acts' }, tools.star, tools.open),
    note,
    stage,
  );
  const el = h('div', { class: 'wb-layer' }, panel);
  // a press on the dimmed space around the panel closes it, as with dialogs
  el.addEventListener('mousedown', (e) => {
    if (e.target === el) webClose();
  });
  document.body.append(el);
  cur = { el, stage, input, suggest, siteIc, tools, note, stack: nav.newStack(), shown: null };
  fillSuggestions();
  // a keyboard and mouse user starts typing at once; a phone keeps its keyboard down
  if (window.matchMedia && matchMedia('(pointer: fine)').matches) setTimeout(() => cur && cur.input.focus(), 30);
}

// Escape closes a dialog or menu over the browser first; only the next one closes the browser.
let escOverlay = false;
window.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') escOverlay = modalOpen() || menuOpen();
}, true);
onEscape(() => {
  if (!cur || escOverlay) return false;
  webClose();
  return true;
});

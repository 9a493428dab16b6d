// The home page, shown when no page is open: favourites as tiles, the last page, the history
// by day, and the browser's settings (search engine, private mode).
import { h, icEl } from '../core/dom.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { dayKey, dayLabel, fmtTime } from '../core/format.js';
import { removeFav, removeVisit, siteName } from './records.js';
import * as saved from './saved.js';
import { siteBadge } from './badge.js';
import { favDialog } from './fav-dialog.js';
import { canCredentialless } from './frame.js';

let editing = false; // favourites show their remove buttons

function section(title, extra, ...children) {
  return h('section', { class: 'wb-sec' }, h('div', { class: 'wb-sec-head' }, h('h3', { class: 'wb-sec-title', text: title }), extra), ...children);
}

function favTiles(ui) {
  const list = saved.favs();
  const tiles = list.map((f) =>
    h(
      'div',
      { class: 'wb-tile' },
      // while editing, a tile only offers its remove button
      h('button', { type: 'button', class: 'wb-tile-open', title: f.u, disabled: editing, onclick: () => ui.open(f.u) },
        siteBadge(f.u, f.n, 'wb-badge big'),
        h('span', { class: 'wb-tile-name', text: f.n })),
      editing
        ? h('button', {
          type: 'button', class: 'wb-tile-del', title: 'Remove ' + f.n, 'aria-label': 'Remove ' + f.n,
          onclick: () => {
            saved.setFavs(removeFav(saved.favs(), f.u));
            ui.changed();
          },
        }, icEl('x', 14))
        : null,
    ));
  const add = h('div', { class: 'wb-tile' },
    h('button', { type: 'button', class: 'wb-tile-open wb-tile-add', onclick: () => favDialog(ui.changed) },
      h('span', { class: 'wb-badge big add', 'aria-hidden': 'true' }, icEl('plus', 24)),
      h('span', { class: 'wb-tile-name', text: 'Add' })));
  const toggle = list.length
    ? h('button', { type: 'button', class: 'link-btn wb-sec-act', onclick: () => { editing = !editing; ui.changed(); } }, editing ? 'Done' : 'Edit')
    : null;
  return section(
    'Favourites',
    toggle,
    list.length ? null : h('p', { class: 'wb-empty', text: 'No favourites yet. Open a page and tap the star to keep it here.' }),
    h('div', { class: 'wb-tiles' + (editing ? ' editing' : '') }, tiles, editing ? null : add),
  );
}

function continueRow(ui) {
  const last = saved.lastAddress();
  if (!last || saved.isPrivate()) return null;
  return h('button', { type: 'button', class: 'wb-continue', onclick: () => ui.open(last) },
    icEl('clock', 20),
    h('span', { class: 'wb-continue-text' }, h('b', { text: 'Continue where you left off' }), h('span', { text: siteName(last) })),
    icEl('chevronRight', 18));
}

function historyRow(v, ui) {
  return h(
    'div',
    { class: 'wb-hrow' },
    h('button', { type: 'button', class: 'wb-hopen', title: v.u, onclick: () => ui.open(v.u) },
      siteBadge(v.u, v.n),
      h('span', { class: 'wb-htext' }, h('span', { class: 'wb-hname', text: v.n }), h('span', { class: 'wb-hurl', text: v.u })),
      v.t ? h('span', { class: 'wb-htime', text: fmtTime(v.t) }) : null),
    h('button', {
      type: 'button', class: 'wb-hdel', title: 'Remove from history', 'aria-label': 'Remove from history',
      onclick: () => {
        saved.setHistory(removeVisit(saved.history(), v.u));
        ui.changed();
      },
    }, icEl('x', 16)),
  );
}

function confirmClear(ui) {
  openModal('Clear browsing history?', h('p', { text: 'Every page in the browser’s history is removed from this device. Favourites stay.' }), [
    btn('Cancel', closeModal, 'ghost'),
    btn('Clear', () => {
      closeModal();
      saved.clearHistory();
      ui.changed();
      toast('History cleared');
    }, 'danger'),
  ]);
}

function historyList(ui) {
  const list = saved.history();
  const clear = list.length
    ? h('button', { type: 'button', class: 'link-btn wb-sec-act danger', onclick: () => confirmClear(ui) }, 'Clear history')
    : null;
  if (!list.length) return section('History', null, h('p', { class: 'wb-empty', text: 'Pages you open appear here.' }));
  const now = Date.now();
  const groups = [];
  let day = null;
  for (const v of list) {
    const key = v.t ? dayKey(v.t) : '';
    if (key !== day) {
      day = key;
      groups.push(h('h4', { class: 'wb-day', text: v.t ? dayLabel(v.t, now) : 'Earlier' }));
    }
    groups.push(historyRow(v, ui));
  }
  return section('History', clear, h('div', { class: 'wb-hlist' }, groups));
}

function settings(ui) {
  const select = h('select', { class: 'wb-engine', 'aria-label': 'Search engine' },
    saved.engines.map((e) => h('option', { value: e.id, text: e.name })));
  select.value = saved.engineId();
  select.addEventListener('change', () => saved.setEngine(select.value));
  const priv = h('input', { type: 'checkbox', class: 'switch-in', role: 'switch', 'aria-label': 'Private mode' });
  priv.checked = saved.isPrivate();
  priv.addEventListener('change', () => {
    saved.setPrivate(priv.checked);
    toast(priv.checked ? 'Private mode on' : 'Private mode off');
    ui.changed();
  });
  return section(
    'Settings',
    null,
    h('div', { class: 'wb-box' },
      h('label', { class: 'wb-set' }, icEl('search', 20),
        h('span', { class: 'wb-set-text' }, h('b', { text: 'Search engine' }), h('span', { text: 'Used for words typed in the address bar' })),
        select),
      h('label', { class: 'wb-set wb-set-switch' }, icEl('incognito', 20),
        h('span', { class: 'wb-set-text' }, h('b', { text: 'Private mode' }), h('span', { text: 'Pages you open are not kept in the history' })),
        priv, h('span', { class: 'switch-ui', 'aria-hidden': 'true' }))),
  );
}

function privateBanner() {
  if (!saved.isPrivate()) return null;
  return h('div', { class: 'wb-privnote' }, icEl('incognito', 26),
    h('div', null,
      h('b', { text: 'Private mode is on' }),
      h('p', { text: 'Pages you open now are not added to your history or remembered as your last page.' +
        (canCredentialless() ? ' Sites open without the cookies of your normal browsing.' : '') })));
}

/** The home page; ui: { open(url), changed() } — changed redraws after an edit. */
export function homePage(ui) {
  return h('div', { class: 'wb-home' },
    h('div', { class: 'wb-home-in' }, privateBanner(), favTiles(ui), continueRow(ui), historyList(ui), settings(ui)));
}

/** Leaves the favourites' edit mode (when the view closes). */
export function endEditing() {
  editing = false;
}

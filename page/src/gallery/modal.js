// "Media, links and docs": a chat's photos and videos, the links of its texts and its other
// files, in three tabs. The chat's messages are sorted into the three lists once when the
// screen opens; switching tabs only draws the list asked for.
import { h, icEl } from '../core/dom.js';
import { closeModal, onModalClose, openModal, toast } from '../core/ui.js';
import { callHook } from '../core/hooks.js';
import { active } from '../core/state.js';
import { saveAtt } from '../app/files/save.js';
import { collectGallery } from './collect.js';
import { mediaGrid, stopGrid } from './media-grid.js';
import { docRow, linkRow } from './lists.js';
import { mediaLabel } from './thumbs.js';
import { NOT_HERE, openMedia } from './viewer.js';

const JUMP_AFTER_MS = 120;

export const TABS = [
  { key: 'media', label: 'Media', icon: 'image', empty: 'No photos or videos in this chat yet.' },
  { key: 'links', label: 'Links', icon: 'link', empty: 'No links in this chat yet.' },
  { key: 'docs', label: 'Docs', icon: 'file', empty: 'No files in this chat yet.' },
];

onModalClose(stopGrid);

/** Shows a message in its chat: the gallery closes, the chat opens, the message flashes. */
function showInChat(room, m) {
  closeModal();
  if (active !== room) callHook('openChat', room);
  setTimeout(() => callHook('jumpTo', m.mid), JUMP_AFTER_MS);
}

function emptyEl(tab) {
  return h('div', { class: 'gal-empty' }, h('span', { class: 'gal-empty-ic', 'aria-hidden': 'true' }, icEl(tab.icon, 28)), h('p', { text: tab.empty }));
}

/** Opens the gallery of a chat on one of its tabs (default "media"). */
export function galleryModal(room, start = 'media') {
  if (!room || !Array.isArray(room.msgs)) return null;
  const lists = collectGallery(room.msgs);
  const panel = h('div', { class: 'gal-panel', role: 'tabpanel', id: 'gal-panel', tabindex: '-1' });
  const tabs = TABS.map((t) =>
    h(
      'button',
      { type: 'button', role: 'tab', class: 'gal-tab', id: 'gal-tab-' + t.key, 'aria-controls': 'gal-panel', 'data-tab': t.key, onclick: () => show(t.key) },
      h('span', { text: t.label }),
      h('span', { class: 'gal-count', text: String(lists[t.key].length) }),
    ),
  );
  const bar = h('div', { class: 'gal-tabs', role: 'tablist', 'aria-label': 'Media, links and docs' }, tabs);
  // arrow keys move between the tabs, as in any tab bar
  bar.addEventListener('keydown', (e) => {
    const at = tabs.indexOf(document.activeElement);
    if (at < 0 || (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight')) return;
    e.preventDefault();
    const next = tabs[(at + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length];
    next.focus();
    show(next.dataset.tab);
  });

  const pickDoc = (m) => {
    if (m.att.state === 'done' && m.att.blob) saveAtt(m.att);
    else if (m.att.p2p && m.att.state !== 'gone') showInChat(room, m);
    else toast(NOT_HERE);
  };
  const pickMedia = (m) => {
    if (m.att.state === 'done' && m.att.url) openMedia(m);
    else if (m.att.p2p && m.att.state !== 'gone') showInChat(room, m);
    else toast(NOT_HERE);
  };
  const jump = (m) => showInChat(room, m);

  let scroller = null;
  function show(key) {
    const tab = TABS.find((t) => t.key === key) || TABS[0];
    for (const b of tabs) {
      const on = b.dataset.tab === tab.key;
      b.setAttribute('aria-selected', on ? 'true' : 'false');
      b.tabIndex = on ? 0 : -1;
    }
    panel.setAttribute('aria-labelledby', 'gal-tab-' + tab.key);
    panel.dataset.tab = tab.key;
    stopGrid();
    const list = lists[tab.key];
    if (!list.length) panel.replaceChildren(emptyEl(tab));
    else if (tab.key === 'media') panel.replaceChildren(mediaGrid(list, scroller, mediaLabel, pickMedia));
    else if (tab.key === 'links') panel.replaceChildren(h('div', { class: 'gal-list', role: 'list' }, list.map((l) => linkRow(l, jump))));
    else panel.replaceChildren(h('div', { class: 'gal-list', role: 'list' }, list.map((m) => docRow(m, pickDoc, jump))));
    if (scroller) scroller.scrollTop = 0;
  }

  const card = openModal('Media, links and docs', h('div', { class: 'gal' }, bar, panel), []);
  card.classList.add('gal-card');
  scroller = card.querySelector('.card-body');
  show(start);
  const chosen = tabs.find((b) => b.getAttribute('aria-selected') === 'true');
  if (chosen) chosen.focus({ preventScroll: true });
  return card;
}

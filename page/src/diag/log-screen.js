// The connection log screen: what the page noted about its connections, oldest at the top and
// newest at the bottom, filterable by code, with Copy (the whole log as a text table) and
// Clear. Under the desktop host the tray app's own lines follow under their heading.
// The log holds at most 600 entries; rows go in with one append and the text is built once
// per change, so a full log opens without a stall.
import { h } from '../core/dom.js';
import { DESK, IN_APP } from '../core/env.js';
import { dayKey, dayLabel } from '../core/format.js';
import { clearLog, logEntries } from '../core/log.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { writeText } from '../app/actions/clipboard.js';
import { hostDetails } from '../core/host-api.js';
import { cleanEntries, clockOf, codeCounts, logText } from './format.js';
import { hostSystem, platformLine, trayHeading } from './platform.js';
import { fetchHostLog } from './host-fetch.js';

const ALL = '';
const TRAY = ' tray'; // the filter of the tray app's lines; no code has a blank
const NEAR_BOTTOM_PX = 24;

const TONES = {
  err: 'bad', warn: 'warn',
  link: 'net', net: 'net', gap: 'net', keep: 'net', alive: 'net',
  call: 'call', screen: 'call',
};

function rowEl(e) {
  return h(
    'div',
    { class: 'lg-row' },
    h('span', { class: 'lg-t', text: e.t === null ? '' : clockOf(e.t) }),
    h('span', { class: 'lg-k' + (TONES[e.code] ? ' ' + TONES[e.code] : ''), text: e.code }),
    h('span', { class: 'lg-x', text: e.text }),
  );
}

// Rows with a line for each new day, so times without a date still read right.
function rowsOf(entries, into) {
  let day = '';
  for (const e of entries) {
    if (e.t !== null) {
      const k = dayKey(e.t);
      if (k !== day) {
        day = k;
        into.append(h('div', { class: 'lg-day', text: dayLabel(e.t) }));
      }
    }
    into.append(rowEl(e));
  }
}

function where() {
  if (DESK) return 'desk';
  return IN_APP ? 'shell' : 'browser';
}

async function copy(text) {
  toast((await writeText(text)) ? 'Copied' : 'Copy not available');
}

/** Opens the connection log. */
export function logModal() {
  const ua = navigator.userAgent;
  const details = DESK ? hostDetails() : {};
  const platform = platformLine(where(), ua, details);
  const st = {
    entries: cleanEntries(logEntries()),
    host: DESK ? { heading: trayHeading(hostSystem(details.os, ua)), entries: [], note: 'Loading…' } : null,
    filter: ALL,
    text: '',
  };

  const chips = h('div', { class: 'lg-chips', role: 'toolbar', 'aria-label': 'Show' });
  const list = h('div', { class: 'lg-list', role: 'log', tabindex: '0', 'aria-label': 'Log entries' });
  const body = h('div', { class: 'lg' }, h('p', { class: 'lg-platform', text: 'Platform: ' + platform }), chips, list);

  const chip = (value, label, count) =>
    h(
      'button',
      {
        type: 'button',
        class: 'lg-chip',
        'aria-pressed': String(st.filter === value),
        onclick: () => {
          st.filter = value;
          draw(true);
        },
      },
      label,
      count === undefined ? null : h('span', { class: 'lg-n', text: String(count) }),
    );

  function drawChips() {
    const counts = codeCounts(st.entries);
    // a filter whose entries were cleared falls back to everything
    if (st.filter !== ALL && st.filter !== TRAY && !counts.some(([c]) => c === st.filter)) st.filter = ALL;
    const all = chip(ALL, 'All', st.entries.length + (st.host ? st.host.entries.length : 0));
    const byCode = counts.map(([code, n]) => chip(code, code, n));
    chips.replaceChildren(all, ...byCode, ...(st.host ? [chip(TRAY, 'Tray app', st.host.entries.length)] : []));
  }

  function drawList(toBottom) {
    const stick = toBottom || list.scrollHeight - list.scrollTop - list.clientHeight < NEAR_BOTTOM_PX;
    const f = st.filter;
    const rows = document.createDocumentFragment();
    if (f !== TRAY) {
      const shown = f === ALL ? st.entries : st.entries.filter((e) => e.code === f);
      if (shown.length) rowsOf(shown, rows);
      else rows.append(h('p', { class: 'lg-empty', text: f === ALL ? 'No entries yet.' : 'No entries with this code.' }));
    }
    if (st.host && (f === ALL || f === TRAY)) {
      rows.append(h('div', { class: 'lg-head', text: st.host.heading }));
      if (st.host.entries.length) rowsOf(st.host.entries, rows);
      else rows.append(h('p', { class: 'lg-empty', text: st.host.note }));
    }
    list.replaceChildren(rows);
    if (stick) list.scrollTop = list.scrollHeight;
  }

  // toBottom: show the newest entries (on opening and when the filter changes)
  function draw(toBottom) {
    st.text = logText({ platform, entries: st.entries, host: st.host });
    drawChips();
    drawList(toBottom);
  }

  const clear = () => {
    clearLog();
    st.entries = [];
    draw(true);
    toast('Log cleared');
  };

  const card = openModal('Connection log', body, [
    btn('Clear', clear, 'ghost'),
    btn('Copy', () => copy(st.text), 'ghost'),
    btn('Close', closeModal),
  ]);
  card.classList.add('lg-card');
  draw(true);

  if (st.host) {
    const host = st.host;
    fetchHostLog()
      .then((lines) => {
        host.entries = lines;
        host.note = 'No lines yet.';
      })
      .catch(() => {
        host.note = 'The tray app did not answer.';
      })
      .finally(() => {
        if (card.isConnected) draw(false);
      });
  }
  return card;
}

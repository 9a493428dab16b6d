// The quality panel (what this person sends, changed live) and the "Call quality" dialog
// (how the connection is doing), both drawn from the choice and the last reading in `c.q`.
import { h } from '../core/dom.js';
import { btn, closeModal, onEscape, openModal } from '../core/ui.js';
import { screen } from './api.js';
import { LEVEL_WORDS, onStats } from './call-stats.js';
import { AQ, FPS_OPTS, Q, VRES, audOf, resOf, videoKbps } from './quality.js';
import { onQChange, setQ } from './quality-live.js';
import { cs } from './state.js';

const WARN_4K =
  '4K needs a 4K camera, a fast device and roughly 20 Mbps upload on both sides. The picture drops by itself if the network cannot carry it. ';
const WARN_STUDIO = 'Studio turns off echo cancellation and noise reduction: use headphones. ';
const EACH = 'Each person chooses what they send. Changes apply instantly.';

/** The word of the last signal level ("Good"), or '' before the first reading. */
export function levelWord(c) {
  const level = c && c.q ? c.q.level : undefined;
  return typeof level === 'number' && LEVEL_WORDS[level] ? LEVEL_WORDS[level] : '';
}

// ---------------------------------------------------------------- the panel

let panel = null; // { el, inModal, c }

/** The note under the chips: the target, the warnings that apply, and who chooses. */
export function targetNote(q = Q) {
  const a = audOf(q);
  const target =
    'Target: ' + resOf(q).label + ' · ' + q.fps + ' fps · about ' + (videoKbps(q) / 1000).toFixed(1) + ' Mbps video, ' +
    a.kbps + ' kbps ' + (a.stereo ? 'stereo ' : '') + 'audio. ';
  return { target, warn4k: q.res === '2160' ? WARN_4K : '', warnStudio: q.aud === 'studio' ? WARN_STUDIO : '', each: EACH };
}

function chipRow(title, items, current, key) {
  const id = 'vq-q-' + key;
  return h(
    'div',
    { class: 'vq-q-group', role: 'group', 'aria-labelledby': id },
    h('div', { class: 'vq-q-title', id, text: title }),
    h(
      'div',
      { class: 'vq-q-chips' },
      items.map(([value, label]) =>
        h('button', {
          type: 'button',
          class: value === current ? 'vq-q-chip on' : 'vq-q-chip',
          'aria-pressed': value === current ? 'true' : 'false',
          'data-key': key,
          'data-value': String(value),
          text: label,
          onclick: () => setQ(key, value),
        }),
      ),
    ),
  );
}

function panelBody() {
  const n = targetNote();
  return [
    chipRow('Video resolution', VRES.map((r) => [r.id, r.label]), Q.res, 'res'),
    chipRow('Frame rate', FPS_OPTS.map((f) => [f, f + ' fps']), Q.fps, 'fps'),
    chipRow('Audio quality', AQ.map((a) => [a.id, a.label]), Q.aud, 'aud'),
    h(
      'p',
      { class: 'vq-q-note' },
      h('span', { text: n.target }),
      n.warn4k ? h('span', { class: 'vq-q-warn', text: n.warn4k }) : null,
      n.warnStudio ? h('span', { class: 'vq-q-warn', text: n.warnStudio }) : null,
      h('span', { text: n.each }),
    ),
  ];
}

function paintPanel() {
  if (!panel) return;
  if (!panel.el.isConnected) {
    panel = null;
    return;
  }
  const body = panel.el.querySelector('.vq-q-body');
  // keep the focus on the chip that was just pressed
  const focused = document.activeElement && document.activeElement.dataset ? document.activeElement.dataset : null;
  body.replaceChildren(...panelBody());
  if (focused && focused.key) {
    const again = body.querySelector(`[data-key="${focused.key}"][data-value="${CSS.escape(focused.value || '')}"]`);
    if (again) again.focus();
  }
}

onQChange(paintPanel);

/** Opens the panel of what this person sends, on the call screen (or as a dialog without one). */
export function openQualityPanel(c) {
  closeQualityPanel();
  const root = screen.root();
  const body = h('div', { class: 'vq-q-body' }, panelBody());
  const done = btn('Done', closeQualityPanel);
  if (root) {
    const el = h(
      'div',
      { class: 'vq-qpanel', role: 'dialog', 'aria-label': 'Call quality (what you send)' },
      h('div', { class: 'vq-q-head' }, h('h2', { text: 'Call quality (what you send)' })),
      body,
      h('div', { class: 'vq-q-actions' }, done),
    );
    root.append(el);
    panel = { el, inModal: false, c };
    // the chosen chip takes the keyboard, without a focus ring for a tap
    const first = el.querySelector('.vq-q-chip.on');
    if (first) first.focus({ focusVisible: false, preventScroll: true });
  } else {
    const card = openModal('Call quality (what you send)', body, [done]);
    card.classList.add('vq-qcard');
    panel = { el: card, inModal: true, c };
  }
  return panel.el;
}

export function closeQualityPanel() {
  if (!panel) return false;
  const p = panel;
  panel = null;
  if (p.inModal) {
    if (p.el.isConnected) closeModal();
  } else {
    p.el.remove();
  }
  return true;
}

onEscape(() => (panel && !panel.inModal ? closeQualityPanel() : false));

// ---------------------------------------------------------------- the dialog

let dialog = null; // { c, card, body }

/** The dialog's rows and tip from the last reading. */
export function dialogFigures(c) {
  const q = (c && c.q) || {};
  const known = typeof q.level === 'number' && q.level > 0;
  return {
    quality: levelWord(c) || LEVEL_WORDS[0],
    connection: !known ? '—' : q.relay ? 'Through an encrypted relay (a direct path was blocked)' : 'Direct, device to device',
    delay: known ? Math.round((q.rtt || 0) * 1000) + ' ms' : '—',
    lost: known ? ((q.loss || 0) * 100).toFixed(1) + ' %' : '—',
    lines: Array.isArray(q.lines) ? q.lines : [],
    tip: !known
      ? 'Tip: the figures appear a moment after the call connects.'
      : q.level <= 2
        ? 'Tip: if the sound breaks up, turn off your camera or choose a lower resolution in Call quality. Moving closer to the Wi-Fi router helps too.'
        : q.relay
          ? 'Tip: your network blocks direct connections, so the call goes through a relay. Another network (for example mobile data) may connect directly.'
          : 'Tip: each person chooses what they send. With a fast upload, a higher resolution gives the others a sharper picture.',
  };
}

function dialogBody(c) {
  const f = dialogFigures(c);
  const row = (k, v) => h('div', { class: 'vq-qd-row' }, h('dt', { text: k }), h('dd', { text: v }));
  return [
    h(
      'dl',
      { class: 'vq-qd-rows' },
      row('Quality', f.quality),
      row('Connection', f.connection),
      row('Delay', f.delay),
      row('Lost sound', f.lost),
    ),
    f.lines.length ? h('div', { class: 'vq-qd-readout' }, f.lines.map((l) => h('div', { text: l }))) : null,
    h('p', { class: 'note vq-qd-tip', text: f.tip }),
  ];
}

onStats((c) => {
  if (!dialog || dialog.c !== c) return;
  if (!dialog.card.isConnected) {
    dialog = null;
    return;
  }
  dialog.body.replaceChildren(...dialogBody(c).filter(Boolean));
});

/** The "Call quality" dialog for the call, kept current while it is open. */
export function showQualityDialog(c) {
  const call = c || cs.call;
  const body = h('div', { class: 'vq-qd' }, dialogBody(call));
  const card = openModal('Call quality', body, [btn('Done', closeModal)]);
  dialog = { c: call, card, body };
  return card;
}

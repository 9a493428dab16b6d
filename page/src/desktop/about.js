// About: what this copy of the app is and where it keeps things, with a copy button for
// support requests.
import { h } from '../core/dom.js';
import { BROKERS } from '../core/constants.js';
import { chats, me } from '../core/state.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { hostSystem } from '../diag/platform.js';
import { hostDetails, versionOf } from '../core/host-api.js';

const YES_NO = { 1: 'Yes', 0: 'No' };

/** The system the host runs on: "Windows" or "Linux". */
export function aboutSystem(d) {
  return hostSystem(d && d.os, typeof navigator === 'undefined' ? '' : navigator.userAgent);
}

/** The label/value lines of the details, empty values left out. */
export function aboutLines(d, version, system = aboutSystem(d)) {
  const s = (v) => (v === null || v === undefined ? '' : String(v));
  const n = chats.length;
  return [
    ['Version', version ? system + ' - ' + version : ''],
    ['Build date', s(d.build)],
    [system, s(d.os)],
    ['Program file', s(d.exe)],
    ['Your data', s(d.data)],
    ['Starts with ' + system, YES_NO[s(d.auto)] || ''],
    ['Chats on this computer', String(n)],
    ['Your name', me ? s(me.name) : ''],
    ['Encryption', 'AES-GCM 256-bit, on this device'],
    ['Relay servers', BROKERS.length + ' public servers (they cannot read messages)'],
    ['Calls and big files', 'Direct device to device (WebRTC)'],
  ].filter(([, v]) => v);
}

// The same mark as the welcome screen, drawn from the page's own symbol.
function markEl() {
  const box = h('div', { class: 'dk-about-icon', 'aria-hidden': 'true' });
  box.innerHTML = '<svg viewBox="0 0 32 32" width="64" height="64"><use href="#vqMark"/></svg>'; // constant markup
  return box;
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    toast('Copied');
  } catch {
    toast('Copy not available');
  }
}

export function aboutModal() {
  const d = hostDetails();
  const version = versionOf(d);
  const system = aboutSystem(d);
  const lines = aboutLines(d, version, system);
  const sub = version ? system + ' - ' + version + (d.build ? ' · ' + d.build : '') : '';
  const body = h(
    'div',
    { class: 'dk-about' },
    h(
      'div',
      { class: 'dk-about-head' },
      markEl(),
      h('div', { class: 'dk-about-name', text: 'Velquin' }),
      sub ? h('div', { class: 'dk-about-ver', text: sub }) : null,
      h('div', { class: 'dk-about-tag', text: 'Encrypted chat, calls and files for your group' }),
    ),
    h(
      'dl',
      { class: 'dk-facts' },
      lines.map(([k, v]) => h('div', { class: 'dk-fact' }, h('dt', { text: k }), h('dd', { text: v }))),
    ),
    h('p', {
      class: 'dk-note',
      text: 'Same app and features on Android, Windows, iPhone, iPad and Mac. No accounts and no server history.',
    }),
  );
  const details = () =>
    'Velquin ' + system + ' - ' + version + '\n' + lines.map(([k, v]) => k + ': ' + v).join('\n');
  return openModal('About', body, [btn('Copy details', () => copyText(details()), 'ghost'), btn('Close', closeModal)]);
}

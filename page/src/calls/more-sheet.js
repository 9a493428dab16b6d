// The "More" sheet of the call screen: reactions and the in-call tools, with the dialogs it
// opens (a message to the chat, the call background, the call's encryption).
import { h, icEl } from '../core/dom.js';
import { openModal, closeModal, btn } from '../core/ui.js';
import { store } from '../core/store.js';
import { callHook } from '../core/hooks.js';
import { CALL_REACTIONS } from './signals.js';
import { actions } from './api.js';
import { camTrack } from './state.js';
import { CBG, cbgId, applyBg } from './background.js';
import { ncOn, setNc } from './quality.js';
import { showQualityDialog, levelWord } from './quality-ui.js';
import { recStart, recStop } from './recording.js';

const QUICK_TEXTS = ["Can't talk now, I'll call you back", 'Can you hear me?', 'One minute please', 'I will text you'];
const TEXT_MAX = 500;

let sheet = null;

export function closeSheet() {
  if (sheet) sheet.remove();
  sheet = null;
}

function row(icon, label, value, onPick) {
  return h(
    'button',
    {
      type: 'button',
      class: 'c3-srow',
      onclick: () => {
        closeSheet();
        onPick();
      },
    },
    icon ? icEl(icon, 20) : h('span', { class: 'c3-recico' }),
    h('span', { class: 'l', text: label }),
    value ? h('span', { class: 'v', text: value }) : null,
  );
}

/** `view`: the call screen's elements (screen.js keeps them; only read here). */
export function c3Sheet(view, c) {
  if (!view.root || view.call !== c) return;
  if (sheet) return closeSheet();
  const reacts = h(
    'div',
    { class: 'c3-reacts' },
    CALL_REACTIONS.map((e) =>
      h('button', {
        type: 'button',
        class: 'c3-react',
        text: e,
        'aria-label': e,
        onclick: () => {
          closeSheet();
          actions.sendReaction(e);
        },
      }),
    ),
  );
  const cam = camTrack(c);
  const recording = !!(c.rec && c.rec.on);
  const word = levelWord(c);
  const spk = callHook('speakerOn') ?? null;
  const card = h(
    'div',
    { class: 'c3-sheet', role: 'dialog', 'aria-label': 'More' },
    h('div', { class: 'c3-grab' }),
    reacts,
    row('chat', 'Send a message', '', () => messageDialog()),
    row('volume', 'Noise cancellation', ncOn() ? 'On' : 'Off', () => setNc(!ncOn())),
    // only the phone shell can route the sound: elsewhere the hook answers null
    spk === null ? null : row('volume', 'Speaker', spk ? 'On' : 'Off', () => callHook('setSpeaker', !spk)),
    cam ? row('flip', 'Switch camera', '', () => actions.flipCam()) : row('video', 'Switch to video call', '', () => actions.camOn(false)),
    row(recording ? 'stop' : '', recording ? 'Stop recording' : 'Record this call', '', () => (recording ? recStop(view, c) : recStart(view, c))),
    actions.canShare() ? row('screen', c.scr ? 'Stop sharing screen' : 'Share screen', '', () => actions.toggleShare()) : null,
    row('wifi', 'Call quality', word, () => showQualityDialog(c)),
    row('palette', 'Call background', '', () => backgroundDialog(view, c)),
    row('lock', 'Encryption', '', () => encryptionDialog()),
  );
  sheet = h('div', { class: 'c3-scrim', onclick: (e) => e.target === sheet && closeSheet() }, card);
  view.root.append(sheet);
}

function messageDialog() {
  const send = (text) => {
    const t = String(text || '').trim().slice(0, TEXT_MAX);
    if (!t) return;
    closeModal();
    actions.sendText(t);
  };
  const field = h('textarea', { class: 'c3-msgf', maxlength: String(TEXT_MAX), rows: '3', 'aria-label': 'Message' });
  const quick = h('div', { class: 'c3-quick' }, QUICK_TEXTS.map((t) => h('button', { type: 'button', class: 'c3-qt', text: t, onclick: () => send(t) })));
  // nothing to send while the field is empty
  const sendBtn = btn('Send', () => send(field.value));
  const sync = () => (sendBtn.disabled = !field.value.trim());
  field.addEventListener('input', sync);
  sync();
  openModal('Send a message', [quick, field], [btn('Cancel', closeModal, 'ghost'), sendBtn]);
}

function backgroundDialog(view, c) {
  const current = cbgId();
  const pick = (id) => {
    store.set('vq.cbg', id);
    closeModal();
    applyBg(view, c);
  };
  const items = CBG.map((b) => {
    const sw = h('span', { class: 'c3-sw' });
    const g = b.g || CBG[0].g;
    sw.style.backgroundImage = `radial-gradient(circle at 20% 15%, ${g[1]} 0, transparent 60%), radial-gradient(circle at 85% 85%, ${g[2]} 0, transparent 60%), linear-gradient(160deg, ${g[0]}, #05070a)`;
    return h('button', { type: 'button', class: 'c3-bgi' + (b.id === current ? ' on' : ''), onclick: () => pick(b.id) }, sw, h('span', { text: b.name }));
  });
  openModal('Call background', h('div', { class: 'c3-bgs' }, items));
}

async function encryptionDialog() {
  const code = h('div', { class: 'c3-code', text: '…' });
  openModal('Encryption', [
    h('p', { text: 'This call goes directly between the devices and is end-to-end encrypted (DTLS-SRTP). Relays and servers only ever pass on encrypted data.' }),
    h('p', { class: 'note', text: 'Compare this security code with the other person. If you both see the same code, nobody is listening in between.' }),
    code,
  ]);
  let text = '';
  try {
    text = await actions.securityCode();
  } catch {
    text = '';
  }
  code.textContent = text || 'The security code is shown in calls with one other person, once connected.';
  code.classList.toggle('none', !text);
}

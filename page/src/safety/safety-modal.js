// "Safety settings": the low-battery alert, the daily "Are you OK?" check and, in the phone
// shell, the power-button SOS, each with the chats it writes into. A switched-on alert
// without a chat is refused.
import { h } from '../core/dom.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { DESK, IN_APP } from '../core/env.js';
import { OK_WAITS, safeProblem } from './rules.js';
import { safe, safetyChats, saveSafe } from './settings.js';

const PHONE = IN_APP && !DESK;

function switchRow(title, sub, on, change) {
  const input = h('input', { type: 'checkbox', class: 'switch-in sf-switch-in', role: 'switch' });
  input.checked = on;
  input.addEventListener('change', () => change(input.checked));
  return h('label', { class: 'sf-switch' },
    h('span', { class: 'sf-switch-text' }, h('b', { text: title }), h('span', { text: sub })),
    input,
    h('span', { class: 'switch-ui sf-switch-ui', 'aria-hidden': 'true' }));
}

function chatSelect(label, value, change) {
  const list = safetyChats();
  const sel = h('select', { 'aria-label': label },
    h('option', { value: '', text: list.length ? 'Choose a chat' : 'No chats yet' }),
    list.map((c) => h('option', { value: c.secret, text: c.name || 'Chat' })));
  sel.value = list.some((c) => c.secret === value) ? value : '';
  sel.addEventListener('change', () => change(sel.value));
  return sel;
}

function section(cls, head, details, on) {
  const box = h('div', { class: 'sf-details' }, details);
  box.hidden = !on;
  return { el: h('section', { class: 'sf-sec ' + cls }, head, box), box };
}

export function safetyModal() {
  const s = safe();
  const chats = safetyChats();
  const known = new Set(chats.map((c) => c.secret));
  // chats that are gone are not offered and not kept
  s.bat.chats = s.bat.chats.filter((x) => known.has(x));
  if (!known.has(s.ok.chat)) s.ok.chat = '';
  if (!known.has(s.hw.chat)) {
    s.hw.chat = '';
    // nothing to fix where the section is not shown
    if (!PHONE) s.hw.on = false;
  }

  const batList = h('div', { class: 'sf-checks', role: 'group', 'aria-label': 'Chats for the battery alert' },
    chats.length
      ? chats.map((c) => {
        const box = h('input', { type: 'checkbox', value: c.secret });
        box.checked = s.bat.chats.includes(c.secret);
        box.addEventListener('change', () => {
          s.bat.chats = box.checked ? [...s.bat.chats, c.secret] : s.bat.chats.filter((x) => x !== c.secret);
        });
        return h('label', { class: 'sf-check' }, box, h('span', { text: c.name || 'Chat' }));
      })
      : h('p', { class: 'note', text: 'No chats yet.' }));
  const bat = section('sf-bat', null, [h('span', { class: 'sf-label', text: 'Tell these chats' }), batList], s.bat.on);
  bat.el.prepend(switchRow('Low battery alert', 'At 15 % and 5 % your chats get a message with your last location.', s.bat.on, (v) => {
    s.bat.on = v;
    bat.box.hidden = !v;
  }));

  const time = h('input', { type: 'time', class: 'sf-time', 'aria-label': 'Time of the question', value: s.ok.time });
  time.addEventListener('change', () => {
    if (/^\d{2}:\d{2}$/.test(time.value)) s.ok.time = time.value;
  });
  const wait = h('select', { 'aria-label': 'Warn the chat after' },
    OK_WAITS.map((m) => h('option', { value: String(m), text: m / 60 + (m === 60 ? ' hour' : ' hours') })));
  wait.value = String(s.ok.wait);
  wait.addEventListener('change', () => {
    s.ok.wait = Number(wait.value);
  });
  const ok = section('sf-ok', null, [
    h('div', { class: 'sf-grid' },
      h('label', { class: 'sf-field' }, h('span', { class: 'sf-label', text: 'Ask at' }), time),
      h('label', { class: 'sf-field' }, h('span', { class: 'sf-label', text: 'Warn after' }), wait)),
    h('label', { class: 'sf-field' }, h('span', { class: 'sf-label', text: 'Chat to tell' }), chatSelect('Chat for the daily check', s.ok.chat, (v) => (s.ok.chat = v))),
  ], s.ok.on);
  ok.el.prepend(switchRow('Daily “Are you OK?” check', 'Velquin asks you once a day. If you do not answer, the chat is warned with your last location.', s.ok.on, (v) => {
    s.ok.on = v;
    ok.box.hidden = !v;
  }));

  let hw = null;
  if (PHONE) {
    hw = section('sf-hw', null, [
      h('label', { class: 'sf-field' }, h('span', { class: 'sf-label', text: 'Send the SOS to' }), chatSelect('Chat for the power button SOS', s.hw.chat, (v) => (s.hw.chat = v))),
    ], s.hw.on);
    hw.el.prepend(switchRow('Power button SOS', 'Press the power button 5 times quickly to send an SOS with your location.', s.hw.on, (v) => {
      s.hw.on = v;
      hw.box.hidden = !v;
    }));
  }

  const body = h('div', { class: 'sf-form' }, bat.el, ok.el, hw ? hw.el : null);
  openModal('Safety settings', body, [
    btn('Cancel', closeModal, 'ghost'),
    btn('Save', () => {
      const problem = safeProblem(s);
      if (problem) {
        toast(problem);
        return;
      }
      saveSafe(s);
      closeModal();
      toast('Safety settings saved');
    }),
  ]);
}

// "Fake call": who calls, when, and what the caller does after answering. With "My recording"
// the user records up to 60 s of what the caller says ("fake|voice" in the file store) and can
// play it back.
import { h, icEl } from '../core/dom.js';
import { btn, closeModal, onModalClose, openModal, toast } from '../core/ui.js';
import { store } from '../core/store.js';
import { idb } from '../core/idb.js';
import { fmtT } from '../core/format.js';
import {
  FAKE_DELAYS, FAKE_DELAY_DEFAULT, FAKE_NAME_MAX, FAKE_VOICES, fakeName, fakeToast, fakeVoice,
} from './rules.js';
import { VOICE_KEY, fakeArm } from './fake-call.js';

const REC_MAX_S = 60;
const NAME_KEY = 'vq.fakeName';
const VOICE_CHOICE_KEY = 'vq.fakeVoice';

// ---------------------------------------------------------------- recorder

let rec = null; // { mr, stream, chunks, t0, tickT, stopT }
let listen = null; // { audio, url }

function stopListening() {
  if (!listen) return;
  listen.audio.pause();
  URL.revokeObjectURL(listen.url);
  listen = null;
}

function dropRecorder() {
  if (!rec) return;
  const r = rec;
  rec = null;
  clearInterval(r.tickT);
  clearTimeout(r.stopT);
  if (r.mr.state !== 'inactive') {
    r.keep = false;
    r.mr.stop();
  }
  for (const t of r.stream.getTracks()) t.stop();
}

onModalClose(() => {
  dropRecorder();
  stopListening();
});

function recorderBox() {
  const status = h('span', { class: 'fk-rec-status' });
  const recBtn = h('button', { type: 'button', class: 'fk-rec-btn' });
  const playBtn = h('button', { type: 'button', class: 'fk-play-btn', 'aria-label': 'Play my recording', title: 'Play my recording' }, icEl('play', 18));
  let saved = null;

  const paint = () => {
    const on = !!rec;
    recBtn.replaceChildren(icEl(on ? 'stop' : 'mic', 18), h('span', { text: on ? 'Stop' : saved ? 'Record again' : 'Record' }));
    recBtn.classList.toggle('on', on);
    playBtn.disabled = on || !saved;
    if (on) status.textContent = 'Recording… ' + fmtT((Date.now() - rec.t0) / 1000) + ' / ' + fmtT(REC_MAX_S);
    else status.textContent = saved ? 'Your recording: ' + fmtT(saved.dur) : 'Record what the caller says (up to 1 minute).';
  };

  idb.get(VOICE_KEY).then((r) => {
    saved = r && r.blob instanceof Blob ? r : null;
    paint();
  });

  const start = async () => {
    stopListening();
    if (typeof MediaRecorder !== 'function' || !navigator.mediaDevices) {
      toast('Recording is not available here');
      return;
    }
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch {
      toast('Allow the microphone to record');
      return;
    }
    const type = ['audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/mp4'].find((t) => MediaRecorder.isTypeSupported(t)) || '';
    const mr = new MediaRecorder(stream, type ? { mimeType: type } : undefined);
    const r = { mr, stream, chunks: [], t0: Date.now(), keep: true };
    mr.addEventListener('dataavailable', (e) => {
      if (e.data && e.data.size) r.chunks.push(e.data);
    });
    mr.addEventListener('stop', async () => {
      for (const t of stream.getTracks()) t.stop();
      if (!r.keep || !r.chunks.length) return;
      const blob = new Blob(r.chunks, { type: mr.mimeType || type || 'audio/webm' });
      const dur = Math.max(1, Math.min(REC_MAX_S, Math.round((Date.now() - r.t0) / 1000)));
      const record = { blob, dur, t: Date.now() };
      if (await idb.put(VOICE_KEY, record)) {
        saved = record;
        toast('Recording saved');
      } else toast('Could not keep the recording');
      paint();
    });
    mr.start(1000);
    rec = r;
    r.tickT = setInterval(paint, 500);
    r.stopT = setTimeout(finish, REC_MAX_S * 1000);
    paint();
  };

  const finish = () => {
    if (!rec) return;
    const r = rec;
    rec = null;
    clearInterval(r.tickT);
    clearTimeout(r.stopT);
    if (r.mr.state !== 'inactive') r.mr.stop();
    paint();
  };

  recBtn.addEventListener('click', () => (rec ? finish() : start()));
  playBtn.addEventListener('click', () => {
    if (!saved) return;
    stopListening();
    const url = URL.createObjectURL(saved.blob);
    const audio = new Audio(url);
    listen = { audio, url };
    audio.play().catch(() => toast('Could not play the recording'));
  });
  paint();
  return h('div', { class: 'fk-rec' }, h('div', { class: 'fk-rec-row' }, recBtn, playBtn), status);
}

// ---------------------------------------------------------------- the dialog

function chips(values, label, isOn, pick) {
  const box = h('div', { class: 'sf-chips', role: 'radiogroup', 'aria-label': label });
  const draw = () => box.replaceChildren(...values.map(([v, text]) => h('button', {
    type: 'button',
    class: 'sf-chip' + (isOn(v) ? ' on' : ''),
    role: 'radio',
    'aria-checked': isOn(v) ? 'true' : 'false',
    onclick: () => {
      pick(v);
      draw();
    },
  }, text)));
  draw();
  return box;
}

export function fakeModal() {
  let delay = FAKE_DELAY_DEFAULT;
  let voice = fakeVoice(store.get(VOICE_CHOICE_KEY, 'talk'));
  const name = h('input', { type: 'text', maxlength: String(FAKE_NAME_MAX), 'aria-label': 'Caller name', value: fakeName(store.get(NAME_KEY, '')) });
  const recBox = h('div', { class: 'fk-rec-wrap' }, recorderBox());
  recBox.hidden = voice !== 'mine';
  const body = h('div', { class: 'fk-form' },
    h('p', { class: 'note', text: 'Your phone rings with a call from the name you choose, so you have a reason to leave.' }),
    h('label', { class: 'sf-field' }, h('span', { class: 'sf-label', text: 'Caller name' }), name),
    h('div', { class: 'sf-field' }, h('span', { class: 'sf-label', text: 'Ring' }),
      chips(FAKE_DELAYS.map(([label, s]) => [s, label]), 'Ring', (s) => s === delay, (s) => (delay = s))),
    h('div', { class: 'sf-field' }, h('span', { class: 'sf-label', text: 'After answering' }),
      chips(FAKE_VOICES.map(([k, label]) => [k, label]), 'After answering', (k) => k === voice, (k) => {
        voice = k;
        recBox.hidden = k !== 'mine';
      })),
    recBox);
  const go = () => {
    const who = fakeName(name.value);
    store.set(NAME_KEY, who);
    store.set(VOICE_CHOICE_KEY, voice);
    closeModal();
    fakeArm(delay, who, voice);
    toast(fakeToast(delay));
  };
  name.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') go();
  });
  openModal('Fake call', body, [btn('Cancel', closeModal, 'ghost'), btn('Start', go)]);
}

// "Join a chat": the live camera scan, a picture from the gallery, or a pasted link.
import { $, h, icEl } from '../../core/dom.js';
import { btn, closeModal, onModalClose, openModal, toast } from '../../core/ui.js';
import { hooks, callHook } from '../../core/hooks.js';
import { parseSecret } from './secret.js';
import { addChat, DEFAULT_NAME } from '../chats/chats.js';
import { loadImage, pickFile } from '../identity/photos.js';
import { decodeCanvas, decodePicture, frameCanvas, prepareDecoder, QrReaderMissing } from './qr-decode.js';

const SCAN_EVERY_MS = 250;
const SAME_TEXT_MS = 4000;

export const NOTES = {
  aim: 'Point the camera at the chat’s QR code.',
  starting: 'Starting the camera…',
  noCamera: 'Camera not available here. Choose a picture or paste the link.',
  needsHttps: 'The camera needs an https page. Choose a picture or paste the link.',
  blocked: 'Camera blocked. Allow it in the browser, or choose a picture or paste the link.',
  unavailable: 'Camera not available. Choose a picture or paste the link.',
  notLink: 'A QR code was found, but it is not a chat link.',
  reading: 'Reading picture…',
  noCode: 'No QR code found in that picture. Try a sharper, closer image.',
  badPicture: 'Could not open that picture.',
  noReader: 'Could not load the QR reader. Check your internet connection and try again.',
};

// The one running scan; closing any modal stops it.
let scan = null;

export function stopScan() {
  const s = scan;
  scan = null;
  if (!s) return;
  s.alive = false;
  clearInterval(s.timer);
  if (s.stream) for (const t of s.stream.getTracks()) t.stop();
  if (s.video) s.video.srcObject = null;
}

onModalClose(stopScan);

/** Adds (or finds) the chat of a text holding a secret and opens it; false when there is none. */
export function joinText(text) {
  const secret = parseSecret(text);
  if (!secret) {
    toast('That is not a chat link');
    return false;
  }
  stopScan();
  const room = addChat(secret, DEFAULT_NAME);
  callHook('takePrints', room, text);
  closeModal();
  if (room) callHook('openChat', room);
  return true;
}

async function startCamera(s, setNote) {
  const md = navigator.mediaDevices;
  if (!md || typeof md.getUserMedia !== 'function') {
    s.view.hidden = true;
    setNote(window.isSecureContext ? NOTES.noCamera : NOTES.needsHttps);
    return;
  }
  setNote(NOTES.starting);
  let stream = null;
  let refused = false;
  const asks = [
    { video: { facingMode: { ideal: 'environment' }, width: { ideal: 1280 }, height: { ideal: 720 } }, audio: false },
    { video: true, audio: false },
  ];
  for (const ask of asks) {
    try {
      stream = await md.getUserMedia(ask);
      break;
    } catch (e) {
      if (e && (e.name === 'NotAllowedError' || e.name === 'SecurityError')) {
        refused = true;
        break;
      }
    }
  }
  if (!s.alive) {
    // the dialog closed while the camera was being asked for
    if (stream) for (const t of stream.getTracks()) t.stop();
    return;
  }
  if (!stream) {
    s.view.hidden = true;
    setNote(refused ? NOTES.blocked : NOTES.unavailable);
    return;
  }
  s.stream = stream;
  s.video.srcObject = stream;
  s.video.play().catch(() => {});
  s.view.classList.add('live');
  setNote(NOTES.aim);
  const canvas = document.createElement('canvas');
  let busy = false;
  let lastText = '';
  let lastAt = -Infinity;
  s.timer = setInterval(async () => {
    if (busy || !s.alive) return;
    busy = true;
    try {
      const frame = frameCanvas(s.video, canvas);
      const text = frame ? await decodeCanvas(frame) : null;
      if (frame && s.alive && !s.reading && s.note.textContent === NOTES.noReader) setNote(NOTES.aim); // loaded after all
      if (!s.alive || !text) return;
      if (parseSecret(text)) {
        joinText(text);
        return;
      }
      const now = Date.now();
      if (text !== lastText || now - lastAt >= SAME_TEXT_MS) {
        lastText = text;
        lastAt = now;
        setNote(NOTES.notLink, true);
      }
    } catch (e) {
      // one bad frame is no reason to stop scanning; a missing reader is worth telling once,
      // not again every tick over what a picture read since then says
      if (e instanceof QrReaderMissing && s.alive && !s.reading && !s.readerTold) {
        s.readerTold = true;
        setNote(NOTES.noReader, true);
      }
    } finally {
      busy = false;
    }
  }, SCAN_EVERY_MS);
}

/** The join dialog; the camera scan starts at once. */
export function joinDialog() {
  stopScan();
  const video = h('video', { class: 'scan-video', playsinline: true, muted: true, autoplay: true, 'aria-label': 'Camera view' });
  video.muted = true;
  const view = h('div', { class: 'scan-view' }, video, h('div', { class: 'scan-frame', 'aria-hidden': 'true' }));
  const note = h('p', { class: 'scan-note', role: 'status', 'aria-live': 'polite' });
  const s = { alive: true, video, view, note, reading: false, readerTold: false, stream: null, timer: null };
  scan = s;
  const setNote = (text, warn) => {
    note.textContent = text;
    note.classList.toggle('warn-text', !!warn);
  };

  // What a picture gives; the camera scan leaves the note alone meanwhile.
  const readPicture = async (file) => {
    s.reading = true;
    setNote(NOTES.reading);
    let result;
    try {
      const img = await loadImage(file).catch(() => null);
      result = img ? await decodePicture(img).then((text) => ({ text })) : { bad: true };
    } catch (e) {
      result = { missing: e instanceof QrReaderMissing };
    } finally {
      s.reading = false;
    }
    if (scan !== s) return; // the dialog closed meanwhile
    if (result.bad) setNote(NOTES.badPicture, true);
    else if (result.missing) {
      s.readerTold = true;
      setNote(NOTES.noReader, true);
    }
    else if (!result.text) setNote(NOTES.noCode, true);
    else if (!parseSecret(result.text)) setNote(NOTES.notLink, true);
    else joinText(result.text);
  };
  const choose = h(
    'button',
    { type: 'button', class: 'btn ghost block', onclick: () => pickFile('image/*', readPicture) },
    icEl('image', 20),
    'Choose picture / gallery',
  );

  const field = h('input', { type: 'text', class: 'link-field', placeholder: 'Paste a chat link', autocomplete: 'off', 'aria-label': 'Chat link', spellcheck: 'false' });
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      joinText(field.value);
    }
  });
  // A pasted link joins by itself as soon as it holds a secret.
  field.addEventListener('paste', (e) => {
    const pasted = e.clipboardData ? e.clipboardData.getData('text') : '';
    if (pasted && parseSecret(pasted)) {
      e.preventDefault();
      field.value = pasted;
      joinText(pasted);
    } else {
      setTimeout(() => {
        if (field.isConnected && parseSecret(field.value)) joinText(field.value);
      }, 0);
    }
  });

  const code =
    typeof hooks.pairJoinModal === 'function'
      ? h('button', {
          type: 'button', class: 'link-btn code-link', text: 'I have a code from a friend',
          onclick: () => {
            stopScan();
            closeModal();
            callHook('pairJoinModal');
          },
        })
      : null;

  const body = h('div', { class: 'join' }, view, note, choose, field, code);
  openModal('Join a chat', body, [btn('Cancel', closeModal, 'ghost'), btn('Join', () => joinText(field.value))]);

  prepareDecoder().catch(() => {});
  startCamera(s, setNote).catch(() => setNote(NOTES.unavailable));
}

function wireJoin() {
  for (const id of ['#joinBtn', '#emptyJoin']) {
    const b = $(id);
    if (b) b.addEventListener('click', joinDialog);
  }
}

hooks.wire.push(wireJoin);

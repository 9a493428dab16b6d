// What a call recording is made of: one audio mix of every live voice in the call, and for
// video calls a 1280 × 720 picture of everybody redrawn 24 times a second. The geometry and
// the file's type and name are plain functions, kept free of the DOM for the tests.
import { micTrack } from './state.js';

export const REC_W = 1280;
export const REC_H = 720;
export const REC_FPS = 24;
const GAP = 6;
const MIX_REFRESH_MS = 1500;
const TALK_GREEN = '#2ed47a';

export const VIDEO_TYPES = [
  'video/mp4;codecs=avc1.42E01E,mp4a.40.2',
  'video/mp4;codecs=avc1,mp4a',
  'video/mp4',
  'video/webm;codecs=vp9,opus',
  'video/webm;codecs=vp8,opus',
  'video/webm',
];
export const AUDIO_TYPES = ['audio/mp4;codecs=mp4a.40.2', 'audio/mp4', 'audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/webm'];

/** The first container the browser can write, or '' for the recorder's own default. */
export function pickType(video, supported) {
  for (const t of video ? VIDEO_TYPES : AUDIO_TYPES) {
    try {
      if (supported(t)) return t;
    } catch {
      // a browser that throws on a type cannot write it
    }
  }
  return '';
}

/** The file extension for the container the recorder really used. */
export function extFor(type, video) {
  const t = String(type || '').toLowerCase();
  if (t.includes('/mp4')) return video ? 'mp4' : 'm4a';
  if (t.includes('/ogg')) return 'ogg';
  return 'webm';
}

const two = (n) => String(n).padStart(2, '0');

/** "Video call recording 2024-05-01 09.03.07 Trip.mp4" (local time). */
export function recFileName({ video, at, chat, ext, safeName }) {
  const d = at instanceof Date ? at : new Date(at);
  const when =
    `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ` +
    `${two(d.getHours())}.${two(d.getMinutes())}.${two(d.getSeconds())}`;
  return (video ? 'Video call' : 'Call') + ' recording ' + when + ' ' + safeName(chat) + '.' + ext;
}

/** Columns of the recorded picture for n people. */
export const recCols = (n) => (n <= 1 ? 1 : n <= 4 ? 2 : n <= 9 ? 3 : 4);

/** One cell per person in a w × h picture with 6 px gaps; the last row centred. */
export function recCells(n, w = REC_W, h = REC_H) {
  if (n < 1) return [];
  const cols = recCols(n);
  const rows = Math.ceil(n / cols);
  const cw = (w - GAP * (cols + 1)) / cols;
  const ch = (h - GAP * (rows + 1)) / rows;
  const cells = [];
  for (let i = 0; i < n; i++) {
    const row = Math.floor(i / cols);
    const inRow = row === rows - 1 ? n - row * cols : cols;
    const shift = ((cols - inRow) * (cw + GAP)) / 2;
    const col = i % cols;
    cells.push({ x: Math.round(GAP + shift + col * (cw + GAP)), y: Math.round(GAP + row * (ch + GAP)), w: Math.round(cw), h: Math.round(ch) });
  }
  return cells;
}

// ---------------------------------------------------------------- audio mix

/**
 * Every live voice of the call into one destination: my microphone and each peer's
 * received audio, refreshed every 1.5 s so that people who join or leave are heard or not.
 */
export function makeMix(c, ctx) {
  const dest = ctx.createMediaStreamDestination();
  const fed = new Map(); // track id → { track, src }
  const refresh = () => {
    const live = [];
    const mic = micTrack(c);
    if (mic) live.push(mic);
    for (const p of c.peers.values()) {
      const s = p.au && p.au.srcObject;
      if (s && s.getAudioTracks) live.push(...s.getAudioTracks());
    }
    const want = new Map(live.filter((t) => t.readyState === 'live').map((t) => [t.id, t]));
    for (const [id, f] of fed) {
      if (want.get(id) === f.track) continue;
      f.src.disconnect();
      fed.delete(id);
    }
    for (const [id, t] of want) {
      if (fed.has(id)) continue;
      const src = ctx.createMediaStreamSource(new MediaStream([t]));
      src.connect(dest);
      fed.set(id, { track: t, src });
    }
  };
  refresh();
  const timer = setInterval(refresh, MIX_REFRESH_MS);
  return {
    stream: dest.stream,
    fed,
    stop() {
      clearInterval(timer);
      for (const f of fed.values()) f.src.disconnect();
      fed.clear();
    },
  };
}

// ---------------------------------------------------------------- picture

function coverDraw(g, v, x, y, w, h) {
  const vw = v.videoWidth;
  const vh = v.videoHeight;
  const scale = Math.max(w / vw, h / vh);
  const sw = w / scale;
  const sh = h / scale;
  g.drawImage(v, (vw - sw) / 2, (vh - sh) / 2, sw, sh, x, y, w, h);
}

const firstLetter = (name) => (Array.from(String(name || '').trim())[0] || '?').toUpperCase();

/**
 * The recorded picture. people() gives, in order, { name, color, v, camOn, talking } with
 * me first; it is asked once per frame.
 */
export function makeCanvas(people) {
  const canvas = document.createElement('canvas');
  canvas.width = REC_W;
  canvas.height = REC_H;
  const g = canvas.getContext('2d');
  let cells = [];
  let cellsFor = -1;
  const draw = () => {
    const list = people();
    if (list.length !== cellsFor) {
      cells = recCells(list.length);
      cellsFor = list.length;
    }
    g.fillStyle = '#0b0e13';
    g.fillRect(0, 0, REC_W, REC_H);
    list.forEach((m, i) => {
      const { x, y, w, h } = cells[i];
      g.fillStyle = '#1a2029';
      g.fillRect(x, y, w, h);
      if (m.camOn && m.v && m.v.videoWidth > 0) coverDraw(g, m.v, x, y, w, h);
      else {
        const r = Math.min(w, h) * 0.2;
        g.fillStyle = m.color;
        g.beginPath();
        g.arc(x + w / 2, y + h / 2, r, 0, Math.PI * 2);
        g.fill();
        g.fillStyle = '#fff';
        g.font = `600 ${Math.round(r)}px system-ui, sans-serif`;
        g.textAlign = 'center';
        g.textBaseline = 'middle';
        g.fillText(firstLetter(m.name), x + w / 2, y + h / 2 + 1);
      }
      if (m.talking) {
        g.strokeStyle = TALK_GREEN;
        g.lineWidth = 4;
        g.strokeRect(x + 2, y + 2, w - 4, h - 4);
      }
      const fs = h < 200 ? 14 : 18;
      g.font = `600 ${fs}px system-ui, sans-serif`;
      g.textAlign = 'left';
      g.textBaseline = 'middle';
      const label = m.name.length > 40 ? m.name.slice(0, 40) + '…' : m.name;
      const tw = Math.min(w - 16, g.measureText(label).width + 16);
      g.fillStyle = 'rgba(0,0,0,0.6)';
      g.fillRect(x + 8, y + h - fs - 20, tw, fs + 12);
      g.fillStyle = '#fff';
      g.fillText(label, x + 16, y + h - fs / 2 - 14, tw - 16);
    });
  };
  draw();
  const timer = setInterval(draw, 1000 / REC_FPS);
  const stream = canvas.captureStream(REC_FPS);
  return {
    track: stream.getVideoTracks()[0],
    stop() {
      clearInterval(timer);
      for (const t of stream.getTracks()) t.stop();
    },
  };
}

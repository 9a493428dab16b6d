// Recording the call on this device into one file. Everybody in the call is told at once and
// every 10 s while it runs, and again when it stops, also when the call ends mid-recording.
import { h, icEl } from '../core/dom.js';
import { toast } from '../core/ui.js';
import { DESK } from '../core/env.js';
import { fmtT, fmtSize } from '../core/format.js';
import { me } from '../core/state.js';
import { saveBlob } from '../app/timeline/save.js';
import { deps } from '../relay/room-deps.js';
import { actions } from './api.js';
import { camTrack } from './state.js';
import { tileShowsVideo } from './tiles.js';
import { makeMix, makeCanvas, pickType, extFor, recFileName } from './rec-mix.js';

const CHUNK_MS = 1000;
const BADGE_MS = 500;
const ANNOUNCE_MS = 10000;
const SAVED_TOAST_DELAY_MS = 2500;

const myName = () => (me && me.name) || 'Guest';
const isAppleMobile = () =>
  /iP(hone|ad|od)/.test(navigator.userAgent) || (navigator.platform === 'MacIntel' && navigator.maxTouchPoints > 1);

/** Everybody on the recorded picture: me first, then the peers in call order. */
function peopleOf(view, c) {
  return () => {
    const list = [];
    const cam = camTrack(c);
    list.push({
      name: myName() + ' (you)',
      color: (me && me.color) || '#4a9bd8',
      v: view.selfV || null,
      camOn: !!cam && cam.enabled && cam.readyState === 'live' && !cam.muted && !c.scr,
      talking: false,
    });
    for (const p of c.peers.values()) list.push({ name: p.name, color: p.color, v: p.v, camOn: tileShowsVideo(p), talking: !!p.talking });
    return list;
  };
}

function drawBadge(view, c) {
  const rec = c.rec;
  if (!view.recBadge || !rec || !rec.on) return;
  rec.timeEl.textContent = fmtT((Date.now() - rec.t0) / 1000);
}

function showBadge(view, c) {
  if (!view.recBadge) return;
  const rec = c.rec;
  rec.timeEl = h('span', { class: 'c3-rec-time', text: '0:00' });
  view.recBadge.replaceChildren(
    h('span', { class: 'c3-rec-dot' }),
    h('span', { class: 'c3-rec-w', text: 'REC' }),
    rec.timeEl,
    h('button', { type: 'button', class: 'c3-rec-stop', title: 'Stop recording and save', 'aria-label': 'Stop recording and save', onclick: () => recStop(view, c) }, icEl('stop', 16)),
  );
  view.recBadge.hidden = false;
}

function announce(on) {
  actions.sendCall('rec', { on, name: myName() });
}

/** `view`: the call screen's elements (screen.js keeps them; only read here). */
export function recStart(view, c) {
  if (!c || (c.rec && c.rec.on)) return;
  const AC = window.AudioContext || window.webkitAudioContext;
  if (typeof window.MediaRecorder !== 'function') return toast('Recording is not supported on this device');
  if (!AC) return toast('Recording could not start');
  const video = !!c.video;
  const rec = { on: true, video, chunks: [], t0: Date.now(), timers: [], type: '', ext: 'webm', recorder: null, ctx: null, mix: null, pic: null };
  try {
    rec.ctx = new AC();
    if (rec.ctx.state === 'suspended') rec.ctx.resume().catch(() => {});
    rec.mix = makeMix(c, rec.ctx);
    const tracks = [...rec.mix.stream.getAudioTracks()];
    if (video) {
      rec.pic = makeCanvas(peopleOf(view, c));
      tracks.unshift(rec.pic.track);
    }
    const stream = new MediaStream(tracks);
    rec.type = pickType(video, (t) => MediaRecorder.isTypeSupported(t));
    const opts = video ? { videoBitsPerSecond: 2500000, audioBitsPerSecond: 128000 } : { audioBitsPerSecond: 128000 };
    if (rec.type) opts.mimeType = rec.type;
    try {
      rec.recorder = new MediaRecorder(stream, opts);
    } catch {
      rec.recorder = new MediaRecorder(stream);
    }
    rec.type = rec.recorder.mimeType || rec.type || (video ? 'video/webm' : 'audio/webm');
    rec.ext = extFor(rec.type, video);
    rec.recorder.ondataavailable = (e) => {
      if (e.data && e.data.size) rec.chunks.push(e.data);
    };
    rec.recorder.start(CHUNK_MS);
  } catch {
    release(rec);
    return toast('Recording could not start');
  }
  rec.room = c.room;
  c.rec = rec;
  showBadge(view, c);
  rec.timers.push(setInterval(() => drawBadge(view, c), BADGE_MS));
  announce(true);
  rec.timers.push(setInterval(() => announce(true), ANNOUNCE_MS));
  toast(video ? 'Recording the video call · everyone can see it is being recorded' : 'Recording the call audio · everyone can see it is being recorded');
}

function release(rec) {
  for (const t of rec.timers) clearInterval(t);
  rec.timers = [];
  if (rec.pic) rec.pic.stop();
  if (rec.mix) rec.mix.stop();
  if (rec.ctx) rec.ctx.close().catch(() => {});
  rec.pic = rec.mix = rec.ctx = null;
}

async function save(rec, blob, name) {
  const mime = rec.type.split(';')[0];
  if (isAppleMobile() && navigator.canShare) {
    const file = new File([blob], name, { type: mime });
    if (navigator.canShare({ files: [file] })) {
      await navigator.share({ files: [file], title: name }).catch(() => {});
      return;
    }
  }
  saveBlob(blob, name, mime);
}

function finish(rec) {
  const blob = new Blob(rec.chunks, { type: rec.type });
  rec.chunks = [];
  if (!blob.size) return toast('Nothing was recorded');
  const name = recFileName({ video: rec.video, at: new Date(), chat: (rec.room && rec.room.chat && rec.room.chat.name) || '', ext: rec.ext, safeName: deps.safeName });
  const dur = fmtT((rec.t1 - rec.t0) / 1000);
  save(rec, blob, name).catch(() => {});
  setTimeout(() => toast('Recording saved · ' + dur + ' · ' + fmtSize(blob.size) + (DESK ? ' · Downloads \\ Velquin' : '')), SAVED_TOAST_DELAY_MS);
}

/**
 * Stops the recording and saves what it holds. The call ending mid-recording changes nothing
 * here: the file is still saved and the others still told.
 */
export function recStop(view, c) {
  const rec = c && c.rec;
  if (!rec || !rec.on) return;
  rec.on = false;
  rec.t1 = Date.now();
  for (const t of rec.timers) clearInterval(t);
  rec.timers = [];
  if (view.recBadge && view.call === c) {
    view.recBadge.hidden = true;
    view.recBadge.replaceChildren();
  }
  announce(false);
  const r = rec.recorder;
  const done = () => {
    release(rec);
    try {
      finish(rec);
    } catch {
      toast('Could not finish the recording');
    }
  };
  try {
    if (r.state === 'inactive') return done();
    r.onstop = done;
    r.onerror = () => {
      release(rec);
      toast('Could not finish the recording');
    };
    r.stop();
  } catch {
    release(rec);
    toast('Could not finish the recording');
  }
}

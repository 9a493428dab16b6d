// The in-app camera: live → recording (video) → review → sent, or back to live; closing stops
// every stream. One camera at a time, sending to the chat it was opened in. Every asynchronous
// step checks that its camera is still the open one and that no newer camera request has
// replaced the one it waited for (`gen`), so a late answer never revives a closed camera.
import { $ } from '../core/dom.js';
import { toast, onEscape } from '../core/ui.js';
import { fmtT } from '../core/format.js';
import { active } from '../core/state.js';
import { sendFile } from '../app/composer/files.js';
import { cameraView } from './camera-view.js';
import { cameraReachable, openCamera, openMic, stopStream, reportedFacing, videoRecorder, framePhoto } from './camera-media.js';
import { pickCapture } from './camera-picker.js';
import {
  CAM_MAX_SEC, PIECE_MS, NO_RECORDER, UNAVAILABLE, baseType, camErrorText, camFileName, isMirrored, otherFacing, timeUp,
} from './camera-rules.js';

const CLOCK_MS = 250;
const FULL = 'Maximum length reached';
const EMPTY = 'Nothing was recorded';

// the open camera: { room, facing, mode, phase, busy, stream, gen, view, rec, shot }
let cam = null;

/** The open camera, or null. */
export const openedCamera = () => cam;

const current = (c, gen) => cam === c && (gen === undefined || c.gen === gen);
const sync = (c) => c.view.sync({ mode: c.mode, phase: c.phase, busy: c.busy });

/** Opens the camera over the page; without camera access, the system's capture picker. */
export function camOpen() {
  const room = active;
  if (!room || cam) return;
  if (!cameraReachable()) {
    pickCapture(room);
    return;
  }
  const c = { room, facing: 'environment', mode: 'photo', phase: 'starting', busy: false, stream: null, gen: 0, rec: null, shot: null };
  c.view = cameraView({
    close: () => closeCamera(c),
    mode: (m) => setMode(c, m),
    shutter: () => shutter(c),
    flip: () => flip(c),
    retake: () => retake(c),
    send: () => sendShot(c),
  });
  cam = c;
  document.body.append(c.view.el);
  startLive(c);
}

/** Closes the camera (the open one by default): a recording under way is dropped, every stream stops. */
export function closeCamera(c = cam) {
  if (!c || cam !== c) return;
  cam = null;
  c.gen++;
  const r = c.rec;
  c.rec = null;
  if (r) {
    r.done = true;
    clearInterval(r.clockT);
    try {
      if (r.recorder.state !== 'inactive') r.recorder.stop();
    } catch {
      // a recorder that cannot stop has nothing left to give
    }
    stopStream(r.mic);
  }
  releaseCamera(c);
  dropShot(c);
  c.view.el.remove();
  const attach = $('.cmp-attach');
  if (attach) attach.focus({ preventScroll: true });
}

// ---------------------------------------------------------------- the live camera

function firstFrame(video) {
  if (video.readyState >= 2) return Promise.resolve();
  return new Promise((resolve) => video.addEventListener('loadeddata', () => resolve(), { once: true }));
}

async function startLive(c) {
  const gen = ++c.gen;
  c.phase = 'starting';
  sync(c);
  let stream;
  try {
    stream = await openCamera(c.facing);
  } catch (e) {
    if (current(c, gen)) {
      closeCamera(c);
      toast(camErrorText(e));
    }
    return;
  }
  if (!current(c, gen)) {
    stopStream(stream);
    return;
  }
  c.stream = stream;
  const track = stream.getVideoTracks()[0];
  if (track) track.addEventListener('ended', () => lostCamera(c, stream));
  c.view.setStream(stream, isMirrored(c.facing, reportedFacing(stream)));
  // the shutter waits for a frame: a photo needs one
  await firstFrame(c.view.live);
  if (!current(c, gen)) return;
  c.phase = 'live';
  sync(c);
}

function releaseCamera(c) {
  stopStream(c.stream);
  c.stream = null;
  c.view.setStream(null);
}

// The camera went away by itself (unplugged, taken by another app): a recording keeps what it has.
function lostCamera(c, stream) {
  if (!current(c) || c.stream !== stream) return;
  if (c.rec) {
    stopRecording(c);
    return;
  }
  closeCamera(c);
  toast(UNAVAILABLE);
}

function setMode(c, mode) {
  if (!current(c) || c.rec || c.busy || c.phase === 'review') return;
  c.mode = mode === 'video' ? 'video' : 'photo';
  sync(c);
}

function flip(c) {
  if (!current(c) || c.rec || c.busy || c.phase !== 'live') return;
  c.facing = otherFacing(c.facing);
  releaseCamera(c);
  startLive(c);
}

function shutter(c) {
  if (!current(c) || c.busy) return;
  if (c.phase === 'recording') stopRecording(c);
  else if (c.phase === 'live') {
    if (c.mode === 'video') startRecording(c);
    else takePhoto(c);
  }
}

// ---------------------------------------------------------------- photo

async function takePhoto(c) {
  const gen = c.gen;
  const at = new Date();
  c.busy = true;
  sync(c);
  let blob = null;
  try {
    blob = await framePhoto(c.view.live);
  } catch {
    blob = null;
  }
  if (!current(c, gen)) return;
  c.busy = false;
  if (!blob || !blob.size) {
    sync(c);
    toast(UNAVAILABLE);
    return;
  }
  c.view.flash();
  review(c, { kind: 'img', blob, name: camFileName('photo', blob.type, at) });
}

// ---------------------------------------------------------------- video

async function startRecording(c) {
  const gen = c.gen;
  const at = new Date();
  c.busy = true;
  sync(c);
  const mic = await openMic();
  if (!current(c, gen) || !c.stream) {
    stopStream(mic);
    return;
  }
  c.busy = false;
  const tracks = [...c.stream.getVideoTracks(), ...(mic ? mic.getAudioTracks() : [])];
  const r = { recorder: videoRecorder(new MediaStream(tracks)), mic, chunks: [], at, start: 0, clockT: 0, stopping: false, done: false };
  if (r.recorder) {
    r.recorder.ondataavailable = (e) => {
      if (e.data && e.data.size) r.chunks.push(e.data);
    };
    // a recorder that fails stops, and this keeps what it recorded
    r.recorder.onstop = () => finishRecording(c, r);
    try {
      r.recorder.start(PIECE_MS);
    } catch {
      r.recorder = null;
    }
  }
  if (!r.recorder) {
    stopStream(mic);
    sync(c);
    toast(NO_RECORDER);
    return;
  }
  c.rec = r;
  r.start = Date.now();
  c.phase = 'recording';
  c.view.setClock('0:00');
  sync(c);
  r.clockT = setInterval(() => tick(c, r), CLOCK_MS);
}

function tick(c, r) {
  if (!current(c) || c.rec !== r || r.stopping) return;
  const now = Date.now();
  c.view.setClock(fmtT(Math.min((now - r.start) / 1000, CAM_MAX_SEC)));
  if (timeUp(r.start, now)) {
    toast(FULL);
    stopRecording(c);
  }
}

function stopRecording(c) {
  const r = c.rec;
  if (!r || r.stopping) return;
  r.stopping = true;
  clearInterval(r.clockT);
  // the last piece and the stop event are still to come
  c.busy = true;
  sync(c);
  try {
    if (r.recorder.state !== 'inactive') r.recorder.stop();
    else finishRecording(c, r);
  } catch {
    finishRecording(c, r);
  }
}

function finishRecording(c, r) {
  if (r.done) return;
  r.done = true;
  clearInterval(r.clockT);
  stopStream(r.mic);
  if (!current(c) || c.rec !== r) return;
  c.rec = null;
  c.busy = false;
  const type = baseType(r.recorder.mimeType) || baseType(r.chunks[0] && r.chunks[0].type) || 'video/webm';
  const blob = new Blob(r.chunks, { type });
  if (!blob.size) {
    toast(EMPTY);
    if (c.stream) {
      c.phase = 'live';
      sync(c);
    } else startLive(c);
    return;
  }
  review(c, { kind: 'video', blob, name: camFileName('video', type, r.at) });
}

// ---------------------------------------------------------------- review

function review(c, shot) {
  c.gen++; // nothing the live camera still waits for may come back now
  releaseCamera(c);
  c.shot = { ...shot, url: URL.createObjectURL(shot.blob) };
  c.phase = 'review';
  sync(c);
  c.view.showShot(shot.kind, c.shot.url);
}

function dropShot(c) {
  if (c.shot) URL.revokeObjectURL(c.shot.url);
  c.shot = null;
}

function retake(c) {
  if (!current(c) || c.phase !== 'review') return;
  dropShot(c);
  startLive(c);
}

function sendShot(c) {
  if (!current(c) || c.phase !== 'review' || !c.shot) return;
  const { room, shot } = c;
  closeCamera(c);
  sendFile(room, shot.blob, shot.name, shot.kind, 0);
}

onEscape(() => {
  if (!cam) return false;
  closeCamera();
  return true;
});

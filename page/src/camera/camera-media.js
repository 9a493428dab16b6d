// The browser's side of the camera: opening the camera and the microphone, the video recorder,
// and a photo of the current frame.
import { cameraConstraints, pickVideoType, recorderOptions, PHOTO_QUALITY } from './camera-rules.js';

/** Whether this page may use the camera itself (a secure page with media capture). */
export function cameraReachable() {
  const md = navigator.mediaDevices;
  return !!(window.isSecureContext && md && typeof md.getUserMedia === 'function');
}

/** The rear ("environment") or front ("user") camera, without sound. Rejects as getUserMedia does. */
export const openCamera = (facing) => navigator.mediaDevices.getUserMedia(cameraConstraints(facing));

/** The microphone for a video's sound, or null: without it the video is silent. */
export async function openMic() {
  try {
    return await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
  } catch {
    return null;
  }
}

/** Stops every track of a stream; null is fine. */
export function stopStream(stream) {
  if (stream) for (const t of stream.getTracks()) t.stop();
}

/** The facing mode the camera itself reports, or "". */
export function reportedFacing(stream) {
  const track = stream && stream.getVideoTracks()[0];
  const s = track && typeof track.getSettings === 'function' ? track.getSettings() : null;
  return (s && s.facingMode) || '';
}

/** A recorder for the stream in the best format the browser has, else its default; null when none can be made. */
export function videoRecorder(stream) {
  if (typeof MediaRecorder !== 'function') return null;
  const type = pickVideoType((t) => MediaRecorder.isTypeSupported(t));
  try {
    return new MediaRecorder(stream, recorderOptions(type));
  } catch {
    try {
      return new MediaRecorder(stream);
    } catch {
      return null;
    }
  }
}

/** The video element's current frame at the camera's full size, as JPEG; null when there is no frame. */
export function framePhoto(video) {
  const w = video.videoWidth;
  const h = video.videoHeight;
  if (!w || !h) return Promise.resolve(null);
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  canvas.getContext('2d').drawImage(video, 0, 0, w, h);
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', PHOTO_QUALITY));
}

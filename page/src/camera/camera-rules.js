// The rules of the in-app camera, apart from the browser: what the camera is asked for, which
// recording format is used, how long a video may run, what a failure says and what the files
// are called. Pure, so each rule is checked on its own.

/** A video stops by itself after this many seconds. */
export const CAM_MAX_SEC = 180;
/** The bit rate the video recorder is asked for. */
export const VIDEO_BITS = 4000000;
/** JPEG quality of a photo. */
export const PHOTO_QUALITY = 0.92;
/** The recorder hands over a piece this often, so a failing recorder loses little. */
export const PIECE_MS = 500;

export const REFUSED = 'Allow the camera for Velquin, then try again';
export const UNAVAILABLE = 'Camera not available';
export const NO_RECORDER = 'Video recording is not supported here';

/** Recording formats, best first: MP4 plays everywhere, WebM where MP4 cannot be made. */
export const VIDEO_TYPES = Object.freeze([
  'video/mp4;codecs=avc1.42E01E,mp4a.40.2',
  'video/mp4',
  'video/webm;codecs=vp9,opus',
  'video/webm;codecs=vp8,opus',
  'video/webm',
]);

/** The first format the browser can record, or "" for the browser's default. */
export function pickVideoType(isSupported) {
  for (const t of VIDEO_TYPES) {
    try {
      if (isSupported(t)) return t;
    } catch {
      // a browser that cannot answer supports nothing we can name
    }
  }
  return '';
}

/** The media type without parameters, lower case. */
export const baseType = (t) => String(t || '').split(';')[0].trim().toLowerCase();

/** What the camera is asked for: the rear or front camera, ideally full HD, no sound. */
export function cameraConstraints(facing) {
  return {
    video: { facingMode: { ideal: facing === 'user' ? 'user' : 'environment' }, width: { ideal: 1920 }, height: { ideal: 1080 } },
    audio: false,
  };
}

export const otherFacing = (facing) => (facing === 'user' ? 'environment' : 'user');

/**
 * Whether the live view is mirrored: for a front camera, as a mirror would show the user. The
 * camera's own report wins over what was asked for (a laptop gives its front camera either way).
 */
export function isMirrored(asked, reported) {
  return (reported === 'user' || reported === 'environment' ? reported : asked) === 'user';
}

/** The toast for a camera that could not be opened: a refusal asks for permission. */
export function camErrorText(err) {
  const name = err && typeof err === 'object' ? String(err.name || '') : '';
  return name === 'NotAllowedError' || name === 'PermissionDeniedError' ? REFUSED : UNAVAILABLE;
}

const pad2 = (n) => String(n).padStart(2, '0');

/** The local time as "yyyymmdd_hhmmss". */
export function fileStamp(date) {
  const d = date instanceof Date ? date : new Date(date);
  return (
    String(d.getFullYear()).padStart(4, '0') + pad2(d.getMonth() + 1) + pad2(d.getDate()) + '_' +
    pad2(d.getHours()) + pad2(d.getMinutes()) + pad2(d.getSeconds())
  );
}

/** "mp4" for an MP4 video, "webm" for any other. */
export const videoExt = (type) => (baseType(type) === 'video/mp4' ? 'mp4' : 'webm');

/** "IMG_yyyymmdd_hhmmss.jpg" for a photo; "VID_…" with the video's extension for a video of `type`. */
export function camFileName(kind, type, date) {
  return kind === 'video' ? 'VID_' + fileStamp(date) + '.' + videoExt(type) : 'IMG_' + fileStamp(date) + '.jpg';
}

/** The recorder's settings for a format ("" leaves the format to the browser). */
export function recorderOptions(type) {
  return type ? { mimeType: type, videoBitsPerSecond: VIDEO_BITS } : { videoBitsPerSecond: VIDEO_BITS };
}

/** Whether a recording that began at `startMs` has reached the limit at `nowMs`. */
export const timeUp = (startMs, nowMs) => nowMs - startMs >= CAM_MAX_SEC * 1000;

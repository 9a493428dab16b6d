// The rules of voice messages, apart from the browser: formats, names, lengths, how large a
// recording may grow, the level meter and what a finger's slide means. Pure, so each rule is
// checked on its own.

/** The longest voice message, in seconds. */
export const VOICE_MAX_SEC = 300;
/** The bit rate the recorder is asked for. */
export const VOICE_BITS = 32000;
/** Share of the byte limit kept free for the container's own bytes and uneven pieces. */
export const SIZE_SPARE = 0.02;
/** Shorter recordings are taken for a slip of the finger and discarded. */
export const VOICE_MIN_SEC = 0.7;
/** A release this soon after the press is a tap, not a hold. */
export const SHORT_PRESS_MS = 400;
export const CANCEL_PX = 110;
export const LOCK_PX = 80;
const HINT_MAX_PX = 120;
const FADE_PX = 140;

/** Recording formats, best first. */
export const VOICE_TYPES = Object.freeze(['audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/mp4', 'audio/webm']);

/** The first format the browser can record, or "" for the browser's default. */
export function pickVoiceType(isSupported) {
  for (const t of VOICE_TYPES) {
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

/** "voice-message.m4a" for MP4 audio, ".ogg" for Ogg, ".webm" otherwise. */
export function voiceFileName(type) {
  const t = baseType(type);
  const ext = t.includes('mp4') ? 'm4a' : t.includes('ogg') ? 'ogg' : 'webm';
  return 'voice-message.' + ext;
}

/**
 * The most bytes a recording may reach: the largest file the composer can send, or a smaller
 * positive number given instead (tests give one to see the limit act within seconds).
 */
export function voiceByteLimit(fileMax, smaller) {
  const n = Number(smaller);
  return Number.isFinite(n) && n > 0 && n < fileMax ? Math.floor(n) : fileMax;
}

/**
 * How long a recording may run, in whole seconds: VOICE_MAX_SEC, or less when at `bitsPerS`
 * the file would pass `byteLimit` (less its spare share) before that. An unknown bit rate or
 * an unbounded limit leaves VOICE_MAX_SEC; the size check of `sizeReached` catches the rest.
 */
export function voiceMaxSec(byteLimit, bitsPerS) {
  if (!(bitsPerS > 0) || !Number.isFinite(byteLimit)) return VOICE_MAX_SEC;
  const sec = Math.floor((byteLimit * (1 - SIZE_SPARE) * 8) / bitsPerS);
  return Math.max(0, Math.min(VOICE_MAX_SEC, sec));
}

/**
 * Whether a recording holding `total` bytes in pieces (the largest `biggest` bytes) must stop
 * now to keep its file within `byteLimit`. Room is kept for the recorder's last piece, twice
 * the largest so far since the one under way may run long, and the spare share.
 */
export function sizeReached(total, biggest, byteLimit) {
  if (!Number.isFinite(byteLimit)) return false;
  return total + 2 * biggest + byteLimit * SIZE_SPARE >= byteLimit;
}

/** A recording's length in whole seconds, at least 1 for anything that is sent. */
export const voiceDur = (sec) => Math.max(1, Math.round(sec));

/** The level meter's width in percent from 8-bit waveform samples around 128. */
export function meterPct(samples) {
  let peak = 0;
  for (const v of samples) peak = Math.max(peak, Math.abs(v - 128));
  return Math.min(100, (peak / 128) * 220);
}

/**
 * A held finger moved by (dx, dy) from where it pressed: where the "slide to cancel" hint
 * goes, how visible it stays, and whether the move cancels (far left) or locks (far up).
 */
export function holdMove(dx, dy) {
  const shift = Math.max(-HINT_MAX_PX, Math.min(0, dx));
  const opacity = Math.max(0.2, 1 + shift / FADE_PX);
  const act = dx < -CANCEL_PX ? 'cancel' : dy < -LOCK_PX ? 'lock' : null;
  return { shift, opacity, act };
}

/** What lifting the finger means after holding it for `heldMs`. */
export const releaseOutcome = (heldMs) => (heldMs < SHORT_PRESS_MS ? 'short' : 'send');

// Bitrate and frame-rate limits on the senders of one peer connection. In a group call every
// connection carries its own copy of the video, so the upload is shared between them.
import { Q, audOf, videoKbps } from './quality.js';

const MAX_DIVISOR = 6;

/** The per-connection video limit in bit/s: the target shared among the peers (1 to 6). */
export function videoBpsPerPeer(kbps, nPeers) {
  const n = Math.min(MAX_DIVISOR, Math.max(1, Math.floor(Number(nPeers)) || 1));
  return Math.round((kbps * 1000) / n);
}

/** The encoding fields for one sender's kind, for the current choice. */
export function senderLimits(kind, nPeers, q = Q) {
  if (kind === 'audio') {
    return { enc: { maxBitrate: audOf(q).kbps * 1000, priority: 'high', networkPriority: 'high' }, params: {} };
  }
  return {
    enc: { maxBitrate: videoBpsPerPeer(videoKbps(q), nPeers), maxFramerate: q.fps, scaleResolutionDownBy: 1 },
    params: { degradationPreference: 'maintain-resolution' },
  };
}

async function tuneOne(sender, nPeers) {
  const kind = sender.track && sender.track.kind;
  if (kind !== 'audio' && kind !== 'video') return;
  const params = sender.getParameters();
  // Before negotiation a sender has no encodings, and adding some is refused.
  if (!params || !Array.isArray(params.encodings) || !params.encodings.length) return;
  const { enc, params: extra } = senderLimits(kind, nPeers);
  for (const e of params.encodings) Object.assign(e, enc);
  Object.assign(params, extra);
  await sender.setParameters(params);
}

/** Limits every sender with a track; a sender whose browser refuses keeps its defaults. */
export async function tuneSenders(pc, nPeers) {
  let senders = [];
  try {
    senders = pc && typeof pc.getSenders === 'function' ? pc.getSenders() : [];
  } catch {
    return;
  }
  await Promise.all(
    senders.map(async (s) => {
      try {
        await tuneOne(s, nPeers);
      } catch {
        // refused (closed connection, unsupported field): the browser's defaults stay
      }
    }),
  );
}

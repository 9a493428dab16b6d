// The live read-out of what is received and sent, and the signal indicator, from the
// connections' statistics every 2 s. The figures go into `c.q`; the drawing is the call
// screen's (screen.setReadout, screen.setSignal). The reading of the statistics is kept in
// pure functions.
import { h } from '../core/dom.js';
import { toast } from '../core/ui.js';
import { screen } from './api.js';
import { Q, audOf } from './quality.js';
import { cs } from './state.js';

const STATS_MS = 2000;
const WEAK_IN_A_ROW = 2;
export const WEAK_TEXT = 'Weak connection · keeping your call going';

/** Words of the signal levels 0 to 4. */
export const LEVEL_WORDS = ['Connecting', 'Weak', 'Fair', 'Good', 'Excellent'];

// [level, round trip above (s), loss above (fraction)], worst first
const LEVELS = [
  [1, 0.6, 0.12],
  [2, 0.35, 0.06],
  [3, 0.18, 0.02],
];

/** Level 0 (no path) to 4 from the round trip in seconds and the sound lost (0 to 1). */
export function signalLevel(hasPair, rtt, loss) {
  if (!hasPair) return 0;
  const r = Number(rtt) || 0;
  const l = Number(loss) || 0;
  for (const [level, rMax, lMax] of LEVELS) if (r > rMax || l > lMax) return level;
  return 4;
}

/** The picture-size tag for a number of lines. */
export function resTag(lines) {
  const n = Number(lines) || 0;
  if (n >= 2160) return ' 4K';
  if (n >= 1440) return ' 2K';
  if (n >= 1080) return ' Full HD';
  if (n >= 720) return ' HD';
  return '';
}

/**
 * The figures of one connection's statistics (an array or Map of report entries): the path
 * in use, the first incoming and outgoing video, the bytes sent and the incoming audio packets.
 */
export function readReport(report) {
  const list = report ? [...(report instanceof Map || typeof report.values === 'function' ? report.values() : report)] : [];
  const byId = new Map(list.map((s) => [s.id, s]));
  const out = { pair: null, inVideo: null, outVideo: null, bytesSent: 0, audioLost: 0, audioRecv: 0 };
  let pair = null;
  for (const s of list) {
    if (s.type === 'transport' && s.selectedCandidatePairId && byId.has(s.selectedCandidatePairId)) {
      pair = byId.get(s.selectedCandidatePairId);
      break;
    }
  }
  if (!pair) pair = list.find((s) => s.type === 'candidate-pair' && (s.selected || (s.nominated && s.state === 'succeeded'))) || null;
  if (pair) {
    const loc = byId.get(pair.localCandidateId);
    const rem = byId.get(pair.remoteCandidateId);
    out.pair = {
      rtt: typeof pair.currentRoundTripTime === 'number' ? pair.currentRoundTripTime : 0,
      relay: (loc && loc.candidateType === 'relay') || (rem && rem.candidateType === 'relay') || false,
    };
  }
  for (const s of list) {
    const kind = s.kind || s.mediaType;
    if (s.type === 'inbound-rtp' && kind === 'video' && s.frameWidth && !out.inVideo) {
      out.inVideo = { w: s.frameWidth, h: s.frameHeight || 0, fps: s.framesPerSecond || 0 };
    } else if (s.type === 'outbound-rtp' && kind === 'video' && s.frameWidth && !out.outVideo) {
      out.outVideo = { w: s.frameWidth, h: s.frameHeight || 0, fps: s.framesPerSecond || 0, limit: s.qualityLimitationReason || '' };
    } else if (s.type === 'inbound-rtp' && kind === 'audio') {
      out.audioLost += Math.max(0, s.packetsLost || 0);
      out.audioRecv += s.packetsReceived || 0;
    }
    if (s.type === 'outbound-rtp') out.bytesSent += s.bytesSent || 0;
  }
  return out;
}

const LIMIT_WORDS = { bandwidth: 'limited by network', cpu: 'limited by device' };

const videoLine = (word, v) => word + ' ' + v.w + ' × ' + v.h + ' · ' + Math.round(v.fps) + ' fps' + resTag(v.h);

/** The read-out lines: { inVideo, outVideo, upMbps (null when not known yet) } and the audio quality. */
export function readoutLines(fig, aud = audOf(Q)) {
  const lines = [];
  if (fig.inVideo) lines.push(videoLine('Receiving', fig.inVideo));
  if (fig.outVideo) lines.push(videoLine('Sending', fig.outVideo));
  if (typeof fig.upMbps === 'number') {
    const limit = fig.outVideo && LIMIT_WORDS[fig.outVideo.limit];
    lines.push(fig.upMbps.toFixed(1) + ' Mbps up' + (limit ? ' (' + limit + ')' : ''));
  }
  lines.push(aud.label.split(' · ')[0] + ' audio');
  return lines;
}

/**
 * All connections' figures → what the screen shows. `prev`: the previous figures per
 * connection (same order), `dt` seconds since then (0 on the first reading).
 */
export function combine(figs, prevs, dt) {
  let hasPair = false;
  let rtt = 0;
  let relay = false;
  let lost = 0;
  let recv = 0;
  let sent = 0;
  let inVideo = null;
  let outVideo = null;
  figs.forEach((f, i) => {
    const p = prevs[i];
    if (f.pair) {
      hasPair = true;
      rtt = Math.max(rtt, f.pair.rtt);
      relay = relay || f.pair.relay;
    }
    lost += Math.max(0, f.audioLost - (p ? p.audioLost : 0));
    recv += Math.max(0, f.audioRecv - (p ? p.audioRecv : 0));
    if (p) sent += Math.max(0, f.bytesSent - p.bytesSent);
    inVideo = inVideo || f.inVideo;
    outVideo = outVideo || f.outVideo;
  });
  const loss = lost + recv > 0 ? lost / (lost + recv) : 0;
  const upMbps = dt > 0 && prevs.some(Boolean) ? (sent * 8) / dt / 1e6 : null;
  return { level: signalLevel(hasPair, rtt, loss), relay, rtt, loss, inVideo, outVideo, upMbps };
}

// ---------------------------------------------------------------- the timer

const listeners = new Set();

/** Runs `fn(c)` after every reading (the quality dialog keeps itself current). */
export function onStats(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function weakBanner(c, on) {
  const q = c.q;
  if (!on) {
    if (q.banner) q.banner.remove();
    q.banner = null;
    q.weakShown = false;
    return;
  }
  if (q.weakShown && (!q.banner || q.banner.isConnected)) return;
  q.weakShown = true;
  const root = screen.root();
  if (!root) {
    toast(WEAK_TEXT);
    return;
  }
  q.banner = h('div', { class: 'vq-weak', role: 'status' }, h('span', { class: 'vq-weak-dot', 'aria-hidden': 'true' }), h('span', { text: WEAK_TEXT }));
  root.append(q.banner);
}

async function reading(c) {
  const q = c.q;
  if (q.reading) return;
  q.reading = true;
  try {
    const pcs = [...c.peers.values()].map((p) => p.pc).filter(Boolean);
    const reports = await Promise.all(pcs.map((pc) => pc.getStats().catch(() => null)));
    if (cs.call !== c || !c.stats) return;
    const now = performance.now();
    const figs = reports.map(readReport);
    const prevMap = q.prev || new WeakMap();
    const prevs = pcs.map((pc) => prevMap.get(pc) || null);
    const dt = q.prevT ? (now - q.prevT) / 1000 : 0;
    const r = combine(figs, prevs, dt);
    pcs.forEach((pc, i) => prevMap.set(pc, figs[i]));
    q.prev = prevMap;
    q.prevT = now;
    Object.assign(q, { level: r.level, relay: r.relay, rtt: r.rtt, loss: r.loss });
    q.lines = readoutLines(r);
    q.weak = r.level === 1 ? (q.weak || 0) + 1 : 0;
    weakBanner(c, q.weak >= WEAK_IN_A_ROW);
    screen.setSignal(c, r.level, r.relay);
    screen.setReadout(c, q.lines);
    for (const fn of listeners) {
      try {
        fn(c);
      } catch {
        // the read-out goes on
      }
    }
  } finally {
    q.reading = false;
  }
}

/** Starts the 2 s readings for the call (once); the first runs at once. */
export function startStats(c) {
  if (!c || c.stats) return;
  if (!c.q) c.q = {};
  c.stats = setInterval(() => reading(c), STATS_MS);
  reading(c);
}

/** Stops the readings and takes the banner away. */
export function stopStats(c) {
  if (!c) return;
  clearInterval(c.stats);
  c.stats = null;
  if (c.q) weakBanner(c, false);
}

/** A reading now, outside the 2 s beat (after a quality change). */
export function refreshStats(c) {
  if (c && c.stats && cs.call === c) reading(c);
}

// Who is talking: every 700 ms each peer's received audio level from its statistics. Talkers
// get the talking mark; the loudest becomes the speaker, at most once per 1.5 s, and an
// unpinned spotlight follows the speaker.
import { layoutGrid } from './layout-dom.js';
import { setTalking } from './tiles.js';

const EVERY_MS = 700;
const TALK_LEVEL = 0.035;
const HOLD_MS = 1500;

let timer = null;
let busy = false;

/** The received audio level (0–1) of a peer connection, 0 when unknown. */
async function levelOf(pc) {
  if (!pc || pc.connectionState === 'closed') return 0;
  const stats = await pc.getStats();
  let level = 0;
  stats.forEach((s) => {
    if (s.type === 'inbound-rtp' && s.kind === 'audio' && typeof s.audioLevel === 'number') level = Math.max(level, s.audioLevel);
  });
  return level;
}

/** The next speaker, or '' to keep the current one. levels: [id, level] pairs. */
export function nextSpeaker(levels, current, sinceMs) {
  let best = '';
  let top = TALK_LEVEL;
  for (const [id, lv] of levels) if (lv > top) [best, top] = [id, lv];
  return best && best !== current && sinceMs >= HOLD_MS ? best : '';
}

async function check(view, c) {
  if (busy || view.call !== c) return;
  busy = true;
  try {
    const peers = [...c.peers.values()];
    const levels = await Promise.all(peers.map((p) => levelOf(p.pc).catch(() => 0)));
    if (view.call !== c) return;
    const pairs = [];
    peers.forEach((p, i) => {
      p.lvl = levels[i];
      p.talking = levels[i] > TALK_LEVEL;
      setTalking(p, p.talking);
      pairs.push([p.id, levels[i]]);
    });
    const now = Date.now();
    const next = nextSpeaker(pairs, c.cui.spk, now - c.cui.spkT);
    if (next) {
      c.cui.spk = next;
      c.cui.spkT = now;
      const lay = c.cui.lay;
      if (lay && lay.mode === 'spot' && !c.cui.pin && lay.big !== next) layoutGrid(view, c);
    }
  } finally {
    busy = false;
  }
}

/** `view`: the call screen's elements (screen.js keeps them; only read here). */
export function startSpeaker(view, c) {
  stopSpeaker();
  timer = setInterval(() => check(view, c), EVERY_MS);
}

export function stopSpeaker() {
  clearInterval(timer);
  timer = null;
}

// The page's one call and one incoming ring, the calls known to run in chats, and the members
// whose app keeps a sendable video line. Everything runs on the page's one event loop; an
// asynchronous step re-checks `cs.call === c` before it acts.

/** `call`: the call record (see newCall) or null; `inc`: the incoming ring showing, or null. */
export const cs = { call: null, inc: null };

/** Chat secret → { cid, video, n, t }: a call somebody announced in that chat. */
export const liveCalls = new Map();

/** Member ids that sent a call signal carrying c3: their app keeps a sendable video line. */
export const C3PEERS = new Set();

export const LIVE_FRESH_MS = 25000;

/**
 * A new call record. `media` is getMedia's { stream, video }.
 * Peers: member id → peer record (see mesh.js mkPeer). The call screen keeps its own state
 * in `cui` and `rec`; quality figures in `q`.
 */
export function newCall(room, cid, media, owner, video, now = Date.now()) {
  return {
    room,
    cid,
    local: media.stream,
    video: !!video,
    owner: !!owner,
    peers: new Map(),
    early: new Map(),
    declined: new Set(),
    lastBusy: false,
    t0: 0,
    everConnected: false,
    face: 'user',
    started: now,
    inFrom: '',
    inName: '',
    inColor: '',
    scr: null,
    ringTimeout: null,
    setupTimeout: null,
    tick: null,
    stats: null,
    live: null,
    askT: null,
    cui: { mode: 'auto', pin: '', spk: '', spkT: 0, swap: false, mini: false, big: '', anim: '' },
    rec: null,
    q: {},
  };
}

/** The camera track of the local stream, or null. */
export const camTrack = (c) => (c && c.local ? c.local.getVideoTracks()[0] || null : null);
/** The microphone track of the local stream, or null. */
export const micTrack = (c) => (c && c.local ? c.local.getAudioTracks()[0] || null : null);

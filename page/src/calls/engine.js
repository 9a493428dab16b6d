// Placing, answering, joining and ending calls, and what every received call signal does.
// One page holds at most one call (`cs.call`) and one incoming ring (`cs.inc`).
import { b64u, rnd } from '../core/bytes.js';
import { h } from '../core/dom.js';
import { IN_APP } from '../core/env.js';
import { clip } from '../core/format.js';
import { me } from '../core/state.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { dlog } from '../core/log.js';
import { chatAvatar } from '../app/identity/avatar.js';
import { tell } from '../relay/ui-callbacks.js';
import { screen } from './api.js';
import { cs, C3PEERS, newCall, camTrack } from './state.js';
import { CALL_REACTIONS, callClock, callNote, peerColor, peerName, readSignal } from './signals.js';
import { getMedia } from './media.js';
import { stopStats } from './call-stats.js';
import { ringStart, ringStop } from './ring-tone.js';
import { forgetLive, liveFor, noteLive } from './live.js';
import { hideIncomingScreen, showIncomingScreen } from './incoming.js';
import { anyPeerUp, closeAll, dropPeer, meshUses, onAnswer, onHere, onIce, onJoin, onOffer, retune } from './mesh.js';
import { c3CamOn, stopShare, videoUses } from './video-line.js';

const RING_MS = 45000; // an unanswered call gives up, a ring shown here counts as missed
const SETUP_MS = 40000; // a join that never connects gives up
const LIVE_EVERY_MS = 10000;

const stopTracks = (stream) => stream && stream.getTracks().forEach((t) => t.stop());

// ---------------------------------------------------------------- sending

// A signal of this call, sent through the chat's relay like any message; signals that cannot
// be sent now are dropped (the call's own timers cover what that costs).
function signal(room, cid, k, extra, c3) {
  if (!me) return false;
  const o = { t: 'call', k, cid, from: me.id, ...(extra || {}) };
  if (c3) o.c3 = 1;
  return room.send(o);
}

/** Sends a signal for the current call, marked as coming from an app that keeps a video line. */
export function sendCall(k, extra) {
  const c = cs.call;
  return c ? signal(c.room, c.cid, k, extra, true) : false;
}

meshUses({ send: sendCall, end: (notify, msg) => endCall(notify, msg) });
videoUses(sendCall, retune);

function startLive(c) {
  const say = () => cs.call === c && sendCall('live', { video: c.video, n: c.peers.size + 1 });
  say();
  c.live = setInterval(say, LIVE_EVERY_MS);
}

// ---------------------------------------------------------------- placing

function confirmCall(room, video, live) {
  const kind = (live ? live.video : video) ? 'video' : 'voice';
  const title = live ? 'Join the call?' : video ? 'Start video call?' : 'Start voice call?';
  const note = live
    ? 'A ' + kind + ' call is going on in this chat.'
    : (video ? 'Video call' : 'Voice call') + ' · end-to-end encrypted, directly between devices';
  const body = h(
    'div',
    { class: 'call-confirm' },
    chatAvatar(room, 64),
    h('div', { class: 'call-confirm-name', text: room.chat.name }),
    h('p', { class: 'call-confirm-note', text: note }),
  );
  openModal(title, body, [
    btn('Cancel', closeModal, 'ghost'),
    btn(live ? 'Join' : 'Call', () => {
      closeModal();
      startCall(room, video, true);
    }),
  ]);
}

export async function startCall(room, video, sure) {
  if (!room) return;
  if (!sure && !cs.call && !cs.inc && room.status === 'online' && (liveFor(room) || room.onlineOthers().length)) {
    confirmCall(room, video, liveFor(room));
    return;
  }
  if (cs.call || cs.inc) return void toast('You are already in a call');
  if (room.status !== 'online') return void toast('Not connected yet. Try again in a moment.');
  const live = liveFor(room);
  if (live) return void joinCall(room, live.cid, live.video, false);
  if (!room.onlineOthers().length) return void toast('Nobody else is online in this chat');

  const media = await getMedia(!!video, (v) => startCall(room, v === false ? false : video, true));
  if (!media) return;
  if (cs.call || cs.inc) return void stopTracks(media.stream);

  const c = newCall(room, b64u(rnd(9)), media, true, media.video);
  cs.call = c;
  screen.showCall(c);
  screen.setStatus(c, 'Calling…');
  ringStart(true);
  sendCall('ring', { name: me.name, color: me.color, video: c.video });
  startLive(c);
  c.ringTimeout = setTimeout(() => {
    if (cs.call === c && !c.peers.size) endCall(true, 'No answer');
  }, RING_MS);
}

// ---------------------------------------------------------------- answering and joining

export async function joinCall(room, cid, video, fromInc) {
  if (cs.call) return void toast('You are already in a call');
  const retry = fromInc
    ? (v) => {
        if (v === false && cs.inc && cs.inc.cid === cid) cs.inc.video = false;
        acceptCall();
      }
    : (v) => joinCall(room, cid, v === false ? false : video, false);
  const media = await getMedia(!!video, retry);
  if (cs.call) {
    if (media) stopTracks(media.stream);
    return;
  }
  if (!media) {
    ringStop();
    return;
  }
  const inc = cs.inc && cs.inc.cid === cid && cs.inc.room === room ? cs.inc : null;
  if (inc) dismissIncoming(true);
  const c = newCall(room, cid, media, false, !!video);
  if (inc) {
    c.inFrom = inc.from;
    c.inName = inc.name;
    c.inColor = inc.color;
  }
  cs.call = c;
  screen.showCall(c);
  screen.setStatus(c, 'Joining…');
  sendCall('join', { name: me.name, color: me.color, video: c.video });
  startLive(c);
  c.setupTimeout = setTimeout(() => {
    if (cs.call === c && !c.everConnected) endCall(true, 'Could not connect to the call');
  }, SETUP_MS);
}

export function acceptCall() {
  const inc = cs.inc;
  if (inc) joinCall(inc.room, inc.cid, inc.video, true);
}

export function declineCall() {
  const inc = cs.inc;
  if (!inc) return;
  dismissIncoming(true);
  tell('logCall', inc.room, { cid: inc.cid, dir: 'in', declined: true, video: inc.video, from: inc.from, name: inc.name, color: inc.color, t: inc.t });
  forgetLive(inc.room);
  signal(inc.room, inc.cid, 'decline', { to: inc.from, busy: false }, false);
}

/** Shows the incoming screen for a ring; it counts as missed after `ms`. */
export function showIncoming(room, caller, ms = RING_MS) {
  if (cs.inc) dismissIncoming(true);
  const known = room.members.get(caller.from);
  const inc = {
    room,
    cid: caller.cid,
    from: caller.from,
    name: peerName(caller.name, known && known.name),
    color: peerColor(caller.color, known && known.color),
    video: !!caller.video,
    t: Date.now(),
    timer: null,
  };
  inc.timer = setTimeout(() => cs.inc === inc && dismissIncoming(false), ms);
  cs.inc = inc;
  showIncomingScreen(inc, () => cs.inc === inc && acceptCall(), () => cs.inc === inc && declineCall());
  return inc;
}

export function dismissIncoming(silent) {
  const inc = cs.inc;
  if (!inc) return;
  cs.inc = null;
  clearTimeout(inc.timer);
  hideIncomingScreen();
  ringStop();
  if (silent) return;
  tell('logCall', inc.room, { cid: inc.cid, dir: 'in', missed: true, video: inc.video, from: inc.from, name: inc.name, color: inc.color, t: inc.t });
  toast('Missed call from ' + inc.name);
}

function notifyRing(room, inc) {
  if (IN_APP || !document.hidden || typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
  try {
    const n = new Notification(inc.name + (inc.video ? ' is video calling' : ' is calling'), { body: room.chat.name, tag: 'call-' + inc.cid });
    n.onclick = () => {
      window.focus();
      n.close();
    };
  } catch (e) {
    dlog('warn', 'call notification: ' + (e && e.message));
  }
}

// ---------------------------------------------------------------- ending

export function endCall(notify, msg) {
  const c = cs.call;
  if (!c) return;
  try {
    screen.recStop(c, true);
  } catch (e) {
    dlog('err', 'recording stop: ' + (e && e.message));
  }
  cs.call = null;
  for (const t of ['ringTimeout', 'setupTimeout', 'askT']) clearTimeout(c[t]);
  for (const t of ['tick', 'live']) clearInterval(c[t]);
  stopStats(c);
  ringStop();
  stopShare(c, true);

  if (notify) {
    const up = anyPeerUp(c);
    signal(c.room, c.cid, 'leave', null, false);
    if (!up && (c.owner || c.everConnected)) signal(c.room, c.cid, 'end', null, false);
  }
  const hadPeers = c.peers.size > 0;
  const first = hadPeers ? [...c.peers.values()][0] : null;
  closeAll(c);
  stopTracks(c.local);
  if (!hadPeers) forgetLive(c.room);
  screen.hideCall(c);

  const secs = c.t0 ? Math.floor((Date.now() - c.t0) / 1000) : 0;
  toast(msg || (c.everConnected ? 'Call ended · ' + callClock(secs) : 'Call ended'));
  const entry = { cid: c.cid, dir: c.owner ? 'out' : 'in', video: c.video, dur: secs, t: c.started, note: callNote({ owner: c.owner, connected: c.everConnected, msg }) };
  if (!c.owner) {
    if (c.inFrom) Object.assign(entry, { from: c.inFrom, name: c.inName, color: c.inColor });
    else if (first) Object.assign(entry, { from: first.id, name: first.name, color: first.color });
  }
  tell('logCall', c.room, entry);
}

// ---------------------------------------------------------------- received signals

function onRing(room, o, s) {
  noteLive(room, s.cid, o.video === true, 1);
  const c = cs.call;
  if (c && c.room === room && c.cid === s.cid) return;
  if (cs.inc && cs.inc.room === room && cs.inc.cid === s.cid) return; // the same ring again
  const caller = { cid: s.cid, from: s.from, name: o.name, color: o.color, video: o.video === true };
  if (c || cs.inc) {
    signal(room, s.cid, 'decline', { to: s.from, busy: true }, false);
    const known = room.members.get(s.from);
    tell('logCall', room, { ...caller, name: peerName(o.name, known && known.name), dir: 'in', missed: true });
    return;
  }
  const inc = showIncoming(room, caller, RING_MS);
  ringStart(false);
  notifyRing(room, inc);
}

function onDecline(c, s, o) {
  if (!c.owner || c.everConnected) return;
  c.declined.add(s.from);
  c.lastBusy = o.busy === true;
  const online = c.room.onlineOthers();
  if (online.every((m) => c.declined.has(m.id))) endCall(false, c.lastBusy ? 'Line is busy' : 'Call declined');
}

/** Every received "call" object of a room. */
export function callSignal(room, o) {
  const s = readSignal(o);
  if (!s || !me || s.from === me.id || (s.to && s.to !== me.id)) return;
  if (s.c3) C3PEERS.add(s.from);
  const c = cs.call;
  const mine = !!c && c.room === room && c.cid === s.cid;
  switch (s.k) {
    case 'ring':
      onRing(room, o, s);
      break;
    case 'live':
      if (!mine) noteLive(room, s.cid, o.video === true, Number.isInteger(o.n) ? o.n : 1);
      break;
    case 'join':
    case 'accept':
      noteLive(room, s.cid, o.video === true, 0);
      if (mine) onJoin(c, s.from, o);
      break;
    case 'here':
      if (mine) onHere(c, s.from, o);
      break;
    case 'offer':
      if (mine) onOffer(c, s.from, o, s.c3);
      break;
    case 'answer':
      if (mine) onAnswer(c, s.from, o);
      break;
    case 'ice':
      if (mine) onIce(c, s.from, o);
      break;
    case 'decline':
      if (mine) onDecline(c, s, o);
      break;
    case 'leave':
      if (mine) {
        screen.recNoteSet(c, s.from, false);
        const p = c.peers.get(s.from);
        if (p) dropPeer(c, s.from, p.name + ' left the call');
      }
      break;
    case 'end':
      forgetLive(room);
      if (mine) dropPeer(c, s.from);
      else if (cs.inc && cs.inc.room === room && cs.inc.cid === s.cid) dismissIncoming(false);
      break;
    case 'cam':
      if (mine && c.peers.has(s.from)) {
        const p = c.peers.get(s.from);
        p.camOff = o.on === false;
        screen.setCamOff(c, p, p.camOff);
      }
      break;
    case 'rec':
      if (mine) {
        const p = c.peers.get(s.from);
        screen.recNoteSet(c, s.from, o.on === true, peerName(o.name, p && p.name));
      }
      break;
    case 'rx':
      if (mine && CALL_REACTIONS.includes(o.e)) {
        const p = c.peers.get(s.from);
        const who = clip(typeof o.name === 'string' && o.name ? o.name : p ? p.name : '', 30);
        screen.showReaction(c, o.e, c.peers.size > 1 ? who : '');
      }
      break;
    case 'vreq':
      if (mine && !camTrack(c)) {
        const name = clip(typeof o.name === 'string' ? o.name : '', 40) || 'They';
        screen.showVreq(c, name, () => cs.call === c && c3CamOn(c, true));
      }
      break;
    default:
      break;
  }
}

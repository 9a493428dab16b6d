// Wires the call engine into the page: the room's call signals, the chat screens' call
// buttons, the desktop bridge's hand-over of rings, and the engine's side of the call screen.
import { hooks } from '../core/hooks.js';
import { me } from '../core/state.js';
import { toast } from '../core/ui.js';
import { deps } from '../relay/room-deps.js';
import { actions, screen } from './api.js';
import { cs } from './state.js';
import { CALL_REACTIONS } from './signals.js';
import { securityCode } from './security-code.js';
import { ringStart } from './ring-tone.js';
import { liveFor, noteLive } from './live.js';
import {
  acceptCall, callSignal, declineCall, dismissIncoming, endCall, joinCall, sendCall, showIncoming, startCall,
} from './engine.js';
import { camOn, canShare, flipCam, toggleCam, toggleMute, toggleShare } from './video-line.js';

deps.onCall = callSignal;

Object.assign(hooks, {
  startCall,
  joinCall,
  liveFor,
  noteLive,
  inCall: () => !!cs.call,
  incomingCid: () => (cs.inc ? cs.inc.cid : ''),
  dismissIncoming,
  showIncoming,
  ringStart,
  acceptCall,
  declineCall,
  ringing: () => !!cs.inc,
  answerRinging: () => {
    if (!cs.inc) return;
    hooks.openChat && hooks.openChat(cs.inc.room);
    acceptCall();
  },
  declineRinging: declineCall,
  openRinging: () => cs.inc && hooks.openChat && hooks.openChat(cs.inc.room),
});

Object.assign(actions, {
  hangUp: () => endCall(true),
  toggleMute,
  toggleCam,
  camOn,
  flipCam,
  toggleShare,
  canShare,
  sendCall,
  sendReaction(e) {
    const c = cs.call;
    if (!c || !CALL_REACTIONS.includes(e)) return;
    sendCall('rx', { e, name: me.name });
    screen.showReaction(c, e, '');
  },
  sendText(text) {
    const c = cs.call;
    const t = String(text || '').trim().slice(0, 500);
    if (!c || !t) return;
    c.room.sendMsg({ text: t });
    toast('Message sent');
  },
  async securityCode() {
    const c = cs.call;
    if (!c || c.peers.size !== 1) return '';
    const p = [...c.peers.values()][0];
    const local = p.pc.localDescription;
    const remote = p.pc.remoteDescription;
    if (!local || !remote) return '';
    return securityCode(local.sdp, remote.sdp);
  },
});

// leaving the page hangs up, so the others are not left waiting for a grace period
window.addEventListener('pagehide', () => {
  if (cs.call) endCall(true);
});

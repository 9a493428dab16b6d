// This device's live shares: starting and stopping them, sending positions to the chats
// shared with, and the 30 s clock that ends shares whose time is over and keeps quiet shares
// alive. My own entry stands among the chat's positions while I share, so map and list show me.
import { toast } from '../core/ui.js';
import { me, rooms } from '../core/state.js';
import { liveMsg, shareToast, shouldSend, sinceFor, tickForces, TICK_MS } from './rules.js';
import { LME, LOCS, LSHARE, lastSent, locsOf, own, saveShares, saveSoon, setOwn } from './state.js';
import { BLOCKED, NO_GEO, battery, geo, locNow, locPerm, locWatch, watchWith } from './position.js';
import { show, views } from './views.js';

export const STOPPED = 'Stopped sharing your location';

/** Chats whose "off" could not go out yet (no broker was ready); the clock tries again. */
const offPending = new Set();

/** This device's share for the chat, or null; a share whose time is over is stopped here. */
export function locShareOf(room) {
  if (!room || !room.chat) return null;
  const s = own(LSHARE, room.chat.secret);
  if (!s || typeof s !== 'object') return null;
  if (s.until && Date.now() >= s.until) {
    locStop(room);
    return null;
  }
  return s;
}

/** Whether this device shares with any chat. */
export const sharesAny = () => Object.keys(LSHARE).some((secret) => rooms.has(secret));

/** My entry among the chat's positions, while I share there. */
function updateOwn(room, share) {
  if (!LME || !me) return;
  const map = locsOf(room.chat.secret);
  const prev = own(map, me.id);
  const now = Date.now();
  const rec = { ...LME, until: share.until || 0, name: me.name, color: me.color, mine: true };
  if (battery.level !== null) rec.bat = battery.level;
  if (battery.charging) rec.chg = true;
  rec.since = sinceFor(prev, rec, now);
  setOwn(map, me.id, rec);
  saveSoon();
}

function locObj(share) {
  const o = {
    t: 'loc', from: me.id, name: me.name, color: me.color, lat: LME.lat, lng: LME.lng, acc: LME.acc, spd: LME.spd, ts: LME.ts,
    until: share.until || 0,
  };
  if (battery.level !== null) {
    o.bat = battery.level;
    o.chg = !!battery.charging;
  }
  return o;
}

/** Sends my position to a chat I share with, when the sending rules allow (always when forced). */
export function locMaybeSend(room, force) {
  const share = locShareOf(room);
  if (!share || !LME || !me) return false;
  const now = Date.now();
  const secret = room.chat.secret;
  if (!shouldSend({ now, force, last: lastSent.get(secret) || null, pos: LME })) return false;
  if (!room.send(locObj(share))) return false;
  lastSent.set(secret, { at: now, lat: LME.lat, lng: LME.lng });
  return true;
}

/** Each new fix: my entries move, each shared chat is offered a send, the open map follows. */
function onFix() {
  for (const secret of Object.keys(LSHARE)) {
    const room = rooms.get(secret);
    const share = room && locShareOf(room);
    if (!share) continue;
    updateOwn(room, share);
    locMaybeSend(room, false);
  }
  show('map', true);
  show('bar');
}

watchWith(() => sharesAny() || views.mapOpen(), onFix);

/** Starts sharing with a chat for ms milliseconds (0: until stopped). Gives whether it started. */
export function locStart(room, ms) {
  if (!room || !me) return false;
  if (!geo()) {
    toast(NO_GEO);
    return false;
  }
  if (!locPerm()) {
    toast(BLOCKED);
    return false;
  }
  const secret = room.chat.secret;
  const now = Date.now();
  const prev = locShareOf(room);
  const until = ms > 0 ? now + ms : 0;
  const share = { until, since: prev && Number.isFinite(prev.since) ? prev.since : now };
  setOwn(LSHARE, secret, share);
  saveShares();
  offPending.delete(secret);
  locWatch();
  if (LME) updateOwn(room, share);
  locNow({ timeout: 30000, maxAge: 30000 })
    .then(() => {
      const s = locShareOf(room);
      if (!s) return;
      updateOwn(room, s);
      locMaybeSend(room, true);
      show('map', true);
      show('bar');
    })
    .catch((e) => {
      if (e && e.code === 1) toast(BLOCKED);
    });
  if (!prev) room.sendMsg(liveMsg(until));
  toast(shareToast(until));
  show('bar');
  show('liveCards', room);
  show('map', true);
  return true;
}

function sendOff(room) {
  if (!me) return;
  if (room.send({ t: 'loc', from: me.id, off: true })) offPending.delete(room.chat.secret);
  else offPending.add(room.chat.secret);
}

/** Stops sharing with a chat: the share and my entry are forgotten and the others are told. */
export function locStop(room) {
  if (!room || !room.chat) return;
  const secret = room.chat.secret;
  delete LSHARE[secret];
  saveShares();
  const map = own(LOCS, secret);
  if (map && me) delete map[me.id];
  saveSoon();
  lastSent.delete(secret);
  sendOff(room);
  locWatch();
  toast(STOPPED);
  show('bar');
  show('liveCards', room);
  show('map', true);
}

/** The 30 s clock. */
export function locTick() {
  const now = Date.now();
  for (const secret of Object.keys(LSHARE)) {
    const room = rooms.get(secret);
    // a share with a chat that is no longer saved ends quietly
    if (!room) {
      delete LSHARE[secret];
      saveShares();
      continue;
    }
    if (!locShareOf(room)) continue;
    locMaybeSend(room, tickForces(now, lastSent.get(secret)));
  }
  for (const secret of [...offPending]) {
    const room = rooms.get(secret);
    if (!room || own(LSHARE, secret)) offPending.delete(secret);
    else sendOff(room);
  }
  locWatch();
  show('map', true);
  show('bar');
}

let tickT = null;

/** Starts the 30 s clock once. */
export function startTick() {
  if (tickT === null) tickT = setInterval(locTick, TICK_MS);
}

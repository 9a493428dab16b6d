// Call history entries (messages that exist only on this device) and how a new message from
// someone else is counted and announced: unread count, beep, notification, window title.
import { b64u, rnd } from '../../core/bytes.js';
import { h, icEl } from '../../core/dom.js';
import { clip, colorFor, fmtT } from '../../core/format.js';
import { beep } from '../../core/sound.js';
import { DESK, IN_APP } from '../../core/env.js';
import { appNote } from '../../core/nat.js';
import { hooks, callHook } from '../../core/hooks.js';
import { active, me } from '../../core/state.js';
import { dlog } from '../../core/log.js';
import { newRecord } from '../../relay/room-messages.js';
import { ui } from '../../relay/ui-callbacks.js';
import { renderList, updateTitle } from './chat-list.js';
import { callTitle, listPreview, previewOf } from './previews.js';

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

export { callTitle };

/** The call history record of a call; null for a legacy or stopped room. */
export function callEntry(room, d, self, now = Date.now()) {
  const cid = clip((d && d.cid) || b64u(rnd(9)), 30);
  const out = d.dir === 'out';
  let from;
  let name;
  let color;
  if (out) {
    ({ id: from, name, color } = self);
  } else {
    from = clip(d.from, 40);
    const member = room.members.get(from);
    name = clip(d.name, 40) || (member && member.name) || 'Guest';
    color = HEX_COLOR.test(d.color) ? d.color : (member && member.color) || colorFor(from || name);
  }
  return newRecord({
    mid: 'call-' + cid,
    from,
    name,
    color,
    ts: typeof d.t === 'number' && Number.isFinite(d.t) ? d.t : now,
    mine: out,
    mySeen: true,
    card: {
      type: 'call',
      video: !!d.video,
      dir: out ? 'out' : 'in',
      missed: !!d.missed,
      declined: !!d.declined,
      dur: Math.max(0, Math.floor(Number(d.dur) || 0)),
      note: clip(d.note, 30),
    },
  });
}

/** Adds a call history entry; one call gives one entry, whoever reports it. */
export function logCall(room, details) {
  try {
    if (!room || room.chat.legacyOf || room.dead || !me) return;
    const m = callEntry(room, details || {}, me);
    if (room.byId.has(m.mid)) return;
    room.addMsg(m);
    if (m.card.missed && (active !== room || document.hidden)) {
      room.unread++;
      updateTitle();
      renderList();
    }
  } catch (e) {
    // a call never breaks because of its log
    dlog('err', 'logCall: ' + (e && e.message));
  }
}

const finePointer = () => !!(window.matchMedia && window.matchMedia('(pointer: fine)').matches);

/** The second line of a call card: duration or note, then how to call again. */
export function callLine(card, fine) {
  const start = card.dur > 0 ? fmtT(card.dur) + ' · ' : card.note ? card.note + ' · ' : '';
  return start + (fine ? 'Click' : 'Tap') + (card.dir === 'out' ? ' to call again' : ' to call back');
}

/** A call history entry as a card button; tapping calls again (or selects while selecting). */
export function callCardEl(room, m) {
  const c = m.card;
  return h(
    'button',
    {
      type: 'button',
      class: 'call-card' + (c.missed ? ' missed' : '') + (c.dir === 'out' ? ' out' : ' in'),
      onclick: (e) => {
        e.stopPropagation();
        if (callHook('selecting')) callHook('selToggle', room, m);
        else callHook('startCall', room, !!c.video);
      },
    },
    h('span', { class: 'call-card-ic' }, icEl(c.video ? 'video' : 'phone', 20), h('span', { class: 'call-dir', text: c.dir === 'out' ? '↗' : '↙' })),
    h('span', { class: 'call-card-text' }, h('b', { text: callTitle(c) }), h('span', { class: 'call-card-line', text: callLine(c, finePointer()) })),
  );
}

// ---------------------------------------------------------------- a new message from someone else

function notify(room, m) {
  const hidden = document.hidden;
  if (IN_APP && !DESK) {
    if (hidden) appNote(room.chat.secret, room.chat.name, listPreview(m));
    return;
  }
  // the desktop host's tray notifies by itself
  if (IN_APP || !hidden || typeof Notification !== 'function' || Notification.permission !== 'granted') return;
  try {
    const n = new Notification(room.chat.name, {
      body: m.name + ': ' + previewOf(m).replace(/^You: /, ''),
      tag: room.chat.secret,
    });
    n.onclick = () => {
      window.focus();
      callHook('openChat', room);
      n.close();
    };
  } catch {
    // a refused notification is simply not shown
  }
}

// Messages that arrive together (a catch-up after a reconnect, a peer resending what was
// missed) sound once: a beep only when the previous message was at least this long ago.
const BURST_GAP_MS = 2000;
let lastIncomingAt = -Infinity;

function beepForBurst(now = Date.now()) {
  if (now - lastIncomingAt >= BURST_GAP_MS) beep();
  lastIncomingAt = now;
}

/** Counts, sounds and announces a new message from someone else. */
export function incoming(room, m) {
  const open = active === room && !document.hidden;
  if (window.vqReplaying) {
    // the host already notified while the page was closed: count only
    if (!open) room.unread++;
  } else if (open) {
    room.markSeenSoon();
  } else {
    room.unread++;
    beepForBurst();
    notify(room, m);
  }
  updateTitle();
  renderList();
}

hooks.callCardEl = callCardEl;
hooks.logCall = logCall;
Object.assign(ui, { logCall, incoming });

// How the room engine tells the screens about changes. The screens replace these entries
// when their modules load (Object.assign(ui, { … })); until then they do nothing, so the
// engine also runs headless. A screen that throws never disturbs the engine.
import { callHook } from '../core/hooks.js';
import { dlog } from '../core/log.js';

export const ui = {
  /** Status or membership changed: redraw the list and, for the open chat, the header. (room) */
  roomChanged() {},
  /** A message entered a room. (room, message) */
  msgAdded() {},
  /** A held message changed (text, reactions, seen, pending…). (room, message) */
  msgChanged() {},
  /** A message left a room. (room, mid) */
  msgRemoved() {},
  /** An attachment got its bytes or changed state. (room, message) */
  attChanged() {},
  /** A new message from someone else: unread count, sound, notification. (room, message) */
  incoming() {},
  /** Adds a call history entry. (room, { cid, dir, missed, video, from, name, color, t }) */
  logCall() {},
  /** Redraws the chat list. */
  renderList: () => callHook('renderList'),
  /** Redraws the open chat's header. */
  renderHeader() {},
  /** Updates the window title from the unread counts. */
  updateTitle() {},
};

/** Calls one screen callback; its failure is logged and swallowed. */
export function tell(name, ...args) {
  try {
    const fn = ui[name];
    if (typeof fn === 'function') fn(...args);
  } catch (e) {
    dlog('err', name + ': ' + (e && e.message));
  }
}

// The screens that show location, told about changes without the engine importing them:
// each screen module fills in its entry when it loads.
import { dlog } from '../core/log.js';

export const views = {
  /** Redraws the open chat's live-location bar. */
  bar() {},
  /** Redraws the open map (quiet: without moving the view). (quiet) */
  map() {},
  /** Whether the map is open. */
  mapOpen: () => false,
  /** The room whose map is open, or null. */
  mapRoom: () => null,
  /** Redraws the live-location cards of a chat. (room) */
  liveCards() {},
};

/** Calls a screen entry; a failing screen never disturbs the engine. */
export function show(name, ...args) {
  try {
    return views[name](...args);
  } catch (e) {
    dlog('err', 'loc ' + name + ': ' + (e && e.message));
    return undefined;
  }
}

// The functions that the screens built on top of the foundation provide. The start sequence,
// the action hook and the clock call them through this table, so the page runs with whatever
// is present: an entry left null is skipped. A feature sets its entries when its module loads
// (before the start sequence runs), or wraps an existing entry to extend it.

export const hooks = {
  // ---- start sequence
  /** Loads `me` and `chats`, making and saving a new identity when none exists. */
  loadIdentity: null,
  /** Starts loading or making the personal key pair in the background. */
  loadKeys: null,
  /** UI wiring run at start, each on its own: event handlers, the typing sweep, listeners. */
  wire: [],
  /** Opens the profile editor (first-run name prompt). */
  editProfile: null,
  /** Shows the lock screen (only called when the app lock is on). */
  showLock: null,
  /** Starts the desktop bridge (only called under the desktop host). */
  deskStart: null,
  /** Draws the own profile button. */
  drawProfile: null,
  /** Opens the first-run permission popup for a video call. */
  permPopup: null,
  /** Makes the Room of a saved chat. */
  makeRoom: null,
  /** Starts a legacy room watching an old secret of a chat: (chat, secret). */
  startLegacy: null,
  /** Redraws the chat list. */
  renderList: null,
  /** A chat secret found in a text, or null. */
  parseSecret: null,
  /** Adds (or finds) a chat and gives its Room: (secret, name). */
  addChat: null,
  /** Opens a chat: (room). */
  openChat: null,

  // ---- actions handed over by the app shells
  /** Whether the fake call screen is showing. */
  fakeShowing: null,
  answerFake: null,
  endFake: null,
  /** Opens the daily "Are you OK?" question without another notification. */
  okq: null,
  bgModal: null,
  aboutModal: null,
  settingsModal: null,
  /** The desktop host's ringing (answer false) or answered (answer true) call: (info, answer). */
  deskRing: null,
  /** Whether a real incoming call is ringing. */
  ringing: null,
  /** Opens the ringing call's chat and accepts it. */
  answerRinging: null,
  declineRinging: null,
  /** Opens the ringing call's chat. */
  openRinging: null,

  // ---- calls, as the desktop bridge hands over a call the host rang for
  /** Whether a call is going on. */
  inCall: null,
  /** The call id of the incoming call showing, or ''. */
  incomingCid: null,
  /** Closes the incoming screen; silent: without a missed-call note. (silent) */
  dismissIncoming: null,
  /** Shows the incoming screen with a time-out that dismisses it as missed: (room, { cid, from, name, video }, ms). */
  showIncoming: null,
  /** Starts the page's ringing sound: (out). */
  ringStart: null,
  /** Accepts the call showing on the incoming screen. */
  acceptCall: null,

  // ---- clock steps, in the order they run
  ttlSweep: null,
  schedTick: null,
  okCheck: null,
  tripCheck: null,
  batteryCheck: null,
};

/** Calls a hook when it is set; gives its result, or undefined. */
export function callHook(name, ...args) {
  const fn = hooks[name];
  return typeof fn === 'function' ? fn(...args) : undefined;
}

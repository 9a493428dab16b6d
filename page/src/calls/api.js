// The two tables through which the call engine and the call screen reach each other, so
// neither imports the other. The engine fills `actions`; the call screen fills `screen`.
// Until a side has loaded, its entries do the least that keeps a call working: tiles are
// bare, detached media elements and nothing is drawn.

/** What the call screen offers the engine. Every entry takes the current call record `c`. */
export const screen = {
  /** Shows the call screen for the call: chat name and avatar, buttons, self view. (c) */
  showCall() {},
  /** Hides the call screen, the pill and everything the screen left running. (c) */
  hideCall() {},
  /** The status line under the name ("Calling…", "0:42 · 3 people", …). (c, text) */
  setStatus() {},
  /**
   * Makes the peer's tile and its media elements: sets p.tile, p.v (a muted, inline, autoplay
   * video element) and p.au (an autoplay audio element). (c, p)
   */
  makeTile(c, p) {
    p.v = document.createElement('video');
    p.v.muted = true;
    p.v.autoplay = true;
    p.v.playsInline = true;
    p.au = document.createElement('audio');
    p.au.autoplay = true;
    p.tile = null;
  },
  /** Removes the peer's tile. (c, p) */
  removeTile() {},
  /** Lays the tiles out again (peer count, pins, window size changed). (c) */
  layoutGrid() {},
  /** Marks the tile as waiting for its connection (true) or connected (false). (c, p, on) */
  setWaiting() {},
  /** Marks the tile as camera off. (c, p, off) */
  setCamOff() {},
  /** Switches between the voice look and the video look. (c, on) */
  setVideoLook() {},
  /** The local stream's tracks changed (camera on, flipped, screen shared): redraw the self view. (c) */
  refreshSelf() {},
  /** Floats a call reaction over the screen for 3 s, with the sender's name when given. (c, emoji, name) */
  showReaction() {},
  /** The "turned on video" box; onAccept turns the camera on. Hidden after 30 s. (c, name, onAccept) */
  showVreq() {},
  /** Hides the "turned on video" box. (c) */
  hideVreq() {},
  /** Shows or clears a peer's recording notice. (c, id, on, name) */
  recNoteSet() {},
  /** Stops a running recording and saves it; `ending` when the call is ending. (c, ending) */
  recStop() {},
  /** The user did something: show the controls again (idle look). (c) */
  poke() {},
  /** The signal indicator: level 0–4 and whether the path is relayed. (c, level, relay) */
  setSignal() {},
  /** The live read-out lines of what is received and sent. (c, lines) */
  setReadout() {},
  /** The element of the call screen that the quality panel and banners go into, or null. */
  root: () => null,
};

/** What the engine offers the call screen. Each acts on the current call and does nothing without one. */
export const actions = {
  /** Leaves the call, telling the others. */
  hangUp() {},
  /** Toggles the microphone; gives whether it is now on. */
  toggleMute: () => false,
  /** Toggles the camera track and tells the others; gives whether it is now on. */
  toggleCam: () => false,
  /** Turns on the camera in an audio call (after the confirmation unless quiet). (quiet) */
  camOn() {},
  /** Switches between front and back camera. */
  flipCam() {},
  /** Starts or stops sharing the screen. */
  toggleShare() {},
  /** Whether the screen can be shared here. */
  canShare: () => false,
  /** Sends a call reaction (one of the six). (emoji) */
  sendReaction() {},
  /** Posts a normal chat message in the call's chat. (text) */
  sendText() {},
  /** Sends a call signal for the current call. (k, extra) */
  sendCall: () => false,
  /** The call security code ("12345 67890 …"), or '' when there is none (only with one peer). */
  securityCode: async () => '',
};

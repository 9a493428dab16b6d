// The hooks for the phone app shell (its contract: contract.js). Back is answered everywhere;
// the rest runs inside the phone shell only, and what other screens may call is a no-op
// elsewhere.
import { hooks } from '../core/hooks.js';
import { inShell } from './contract.js';
import { vqBack } from './back.js';
import { setSpeaker, speakerOn } from './speaker.js';
import { keepAwake, watchScreens } from './awake.js';
import { backgroundOn, setBackground, watchChats } from './background.js';
import { watchLook } from './status-bar.js';

Object.assign(hooks, {
  /** Loudspeaker (true) or earpiece (false) during a call; gives the new state, null off the phone. */
  setSpeaker,
  /** Whether the loudspeaker is on; null off the phone (the call screen then shows no toggle). */
  speakerOn,
  /** A named screen-on hold: (name, on). */
  keepAwake,
  /** The user's switch for the background service: (on); backgroundOn() gives its state. */
  setBackground,
  backgroundOn,
});

window.vqBack = vqBack;

hooks.wire.push(() => {
  if (!inShell()) return;
  watchLook();
  watchScreens();
  watchChats();
});

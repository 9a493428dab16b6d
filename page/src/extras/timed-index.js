// Disappearing and scheduled messages, broadcast and the team board. Registers the chat
// menu's entries, the clock's two steps and the composer's long press when imported.
import { hooks } from '../core/hooks.js';
import { ttlModal, setTtl } from './ttl-dialog.js';
import { ttlName } from './ttl-rules.js';
import { ttlSweep, followAdded } from './ttl-sweep.js';
import { schedModal, schedListModal } from './sched-dialog.js';
import { schedFor, readSched } from './sched-store.js';
import { schedTick } from './sched-tick.js';
import { wireSchedPress } from './sched-press.js';
import { broadcastModal } from './bcast-dialog.js';
import { teamModal } from './team-board.js';
import { followLocBar } from './team-locbar.js';

Object.assign(hooks, {
  ttlModal, ttlName, ttlSweep, schedModal, schedListModal, schedFor, schedTick, broadcastModal, teamModal,
});
followAdded();
followLocBar();
hooks.wire.push(() => wireSchedPress(document));

// reachable from outside the bundle for the phone shell and the tests
window.vqTimed = { setTtl, ttlSweep, schedTick, readSched };

// Direct device-to-device transfer of big files. Registers itself with the room engine and
// the screens when imported.
import { hooks } from '../core/hooks.js';
import { deps } from '../relay/room-deps.js';
import { canDisk, fxCancel, fxGet, fxSignal, sending, updateProg, xfers } from './api.js';
import { failAllOf } from './end.js';
import { guardLeaving } from './leave.js';

Object.assign(deps, {
  onFx: fxSignal,
  fxGet: (room, m) => fxGet(room, m, false),
  fxCancel: (room, m, reason) => failAllOf(m, reason),
});
Object.assign(hooks, {
  fxGet: (room, m, toDisk) => fxGet(room, m, toDisk),
  // the attachment card's own names for the same actions
  fxCancelGet: (m) => fxCancel(m),
  fxProg: (room, m) => updateProg(room, m),
  canDisk,
});
guardLeaving();

// reachable from outside the bundle for the tests and the phone shell
window.vqXfer = { xfers, fxGet, fxCancel, fxSignal, updateProg, canDisk, sending };

// Location sharing, places, location messages and the chat map. Registers itself with the
// room engine, the screens and the start sequence when imported.
import { hooks } from '../core/hooks.js';
import { deps } from '../relay/room-deps.js';
import { cardDrawers } from '../app/timeline/cards.js';
import { onLoc } from './receive.js';
import { locMenu } from './menu.js';
import { placeCardEl, liveCardEl } from './card.js';
import { renderLocBar } from './bar.js';
import { followBattery, locWatch } from './position.js';
import { startTick } from './share.js';
import * as api from './api.js';
import { LOCS, LSHARE } from './state.js';

const BOOT_MS = 1500;

Object.assign(deps, { onLoc });
Object.assign(hooks, { locMenu, renderLocBar, locOpen: api.locOpen, locSendOnce: api.locSendOnce });
Object.assign(cardDrawers, { loc: placeCardEl, sos: placeCardEl, live: liveCardEl });

hooks.wire.push(() => {
  setTimeout(() => {
    followBattery();
    locWatch();
    renderLocBar();
    startTick();
  }, BOOT_MS);
});

// reachable from outside the bundle for the tests and the phone shell
window.vqLoc = { ...api, LOCS, LSHARE };

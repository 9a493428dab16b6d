// The page's entry: wires the modules together and starts the client.
import { derive, seal, openBox } from './relay/wire.js';
import mqtt from './relay/mqtt.js';
import { QRCode } from './core/qr.js';
import * as constants from './core/constants.js';
import { $, h, ic, icEl } from './core/dom.js';
import {
  toast, openModal, closeModal, btn, showMenu, hideMenu, mi, warnBanner, onModalClose, addDismiss, onEscape,
} from './core/ui.js';
import { beep } from './core/sound.js';
import { clip, safeColor, colorFor, fmtTime, dayKey, dayLabel, fmtSize, fmtT } from './core/format.js';
import { store } from './core/store.js';
import { idb } from './core/idb.js';
import { dlog, logEntries } from './core/log.js';
import { DESK, IN_APP } from './core/env.js';
import { nat, appNote, appUnnote } from './core/nat.js';
import { hooks } from './core/hooks.js';
import { v2tick } from './core/clock.js';
import { setTheme, isDark } from './core/theme.js';
import { exposeState } from './core/state.js';
import { boot } from './core/boot.js';
// Sets hooks.makeRoom: the start sequence makes one Room per saved chat.
import './relay/room-wiring.js';
// Identity, saved chats, joining, the chat list and view, and the menus.
import './app/identity/identity.js';
import './app/identity/profile.js';
import './app/chats/chats.js';
import './app/dialogs/share-dialog.js';
import './app/dialogs/join-dialog.js';
import './app/chats/chat-list.js';
import './app/chats/chat-view.js';
import './app/chats/calls-log.js';
import './app/chats/menus.js';
// The timeline, the composer and voice messages.
import './app/timeline/timeline.js';
import './app/composer/composer.js';
import './app/voice/voice.js';
import './app/actions/index.js';
import './camera/index.js';
import './app/files/index.js';
import './groups/index.js';
import './groups/dm-index.js';
import './groups/pair-index.js';
import './calls/index.js';
import './xfer/index.js';
import './loc/index.js';
import './safety/index.js';
import './extras/timed-index.js';
import './extras/lock-index.js';
import './look/index.js';
import './web/index.js';
import './diag/index.js';
import './gallery/index.js';
import './shell/index.js';
import './desktop/bridge.js';

// Page-wide names stay reachable from outside the bundle (phone shell, tests):
// mqtt, QRCode, vqAction, vqTick, and live views of me, chats, rooms and active.
Object.assign(window, {
  vqWire: { derive, seal, openBox },
  mqtt,
  QRCode,
  vqHooks: hooks,
  vq: {
    ...constants,
    DESK,
    IN_APP,
    $, h, ic, icEl,
    toast, openModal, closeModal, btn, showMenu, hideMenu, mi, warnBanner, onModalClose, addDismiss, onEscape,
    beep,
    clip, safeColor, colorFor, fmtTime, dayKey, dayLabel, fmtSize, fmtT,
    store, idb, dlog, logEntries,
    nat, appNote, appUnnote,
    v2tick,
    setTheme, isDark,
  },
});
exposeState(window);

boot(window);

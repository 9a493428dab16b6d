// The app lock and the backup: the lock screen at start and whenever the page comes back
// after its delay, the lock and backup dialogs, and the "Privacy & safety" section of Settings.
import { hooks } from '../core/hooks.js';
import { lockShowing, showLock } from './lock-screen.js';
import { lockOn } from './lock-store.js';
import { lockModal, pinConfirm } from './lock-dialog.js';
import { forgotPin } from './lock-forgot.js';
import { eraseAll } from './lock-erase.js';
import { watchAway } from './lock-engage.js';
import { pinHash } from './lock-rules.js';
import { backupModal, makeBackup } from './backup-make.js';
import { restoreModal } from './backup-restore.js';
import { bkKey } from './backup-format.js';
import { watchSettings } from './privacy-section.js';
import { browserSettings, wireBrowserSettings } from './privacy-settings.js';

Object.assign(hooks, { showLock, lockOn, lockModal, pinConfirm, forgotPin, eraseAll, backupModal, makeBackup, restoreModal });
hooks.wire.push(watchAway, watchSettings, wireBrowserSettings);

// reachable from outside the bundle for the phone shell and the tests
window.vqLock = { lockOn, lockShowing, showLock, pinHash, bkKey, browserSettings };

// Restoring a backup: the file is checked and read completely before anything on this device
// changes; then the chats stop, the backup's files go into the file store, the "vq." items
// are replaced (this device's own keys and its app lock stay) and the page starts again.
import { h } from '../core/dom.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { BackupError, NOT_BACKUP, NOT_RESTORED, WRONG_PASSWORD, isBackup, openBackup, restorePlan } from './backup-format.js';
import { putFiles } from './backup-files.js';
import { replaceAgainOnLeave, replaceItems, stopChats } from './backup-storage.js';

const RESTART_MS = 900;
// after a failure the chats are stopped already: the page starts again once the text was read
const FAILED_RESTART_MS = 3500;

/** Reads and checks a file; gives what to write. Throws BackupError with the text to show. */
export async function readBackup(file, password) {
  if (!file) throw new BackupError('Choose the backup file');
  const head = new Uint8Array(await file.slice(0, 5).arrayBuffer());
  if (!isBackup(head)) throw new BackupError(NOT_BACKUP);
  const payload = await openBackup(new Uint8Array(await file.arrayBuffer()), password);
  return restorePlan(payload);
}

/** Writes a checked backup over this device's data and starts the page again. */
export async function applyBackup(plan) {
  stopChats();
  // files first: if the store cannot take them, local storage is still as it was
  if (!(await putFiles(plan.files))) throw new Error('There is not enough space on this device for the backup’s files');
  replaceItems(NOT_RESTORED, plan.items);
  replaceAgainOnLeave(NOT_RESTORED, plan.items);
}

/** The "Restore from backup" dialog. */
export function restoreModal() {
  const picker = h('input', { type: 'file', class: 'bk-file', accept: '.vqbak,application/octet-stream', 'aria-label': 'Backup file' });
  const password = h('input', {
    type: 'password', class: 'bk-field', placeholder: 'Backup password', 'aria-label': 'Backup password', autocomplete: 'current-password',
    spellcheck: 'false',
  });
  let busy = false;
  const go = async () => {
    if (busy) return;
    busy = true;
    restoreBtn.disabled = true;
    let plan;
    try {
      plan = await readBackup(picker.files && picker.files[0], password.value);
    } catch (e) {
      toast((e && e.message) || 'Could not restore');
      if (e instanceof BackupError && e.message === WRONG_PASSWORD) {
        password.value = '';
        password.focus();
      }
      return;
    } finally {
      busy = false;
      restoreBtn.disabled = false;
    }
    password.value = '';
    closeModal();
    toast('Restoring…');
    try {
      await applyBackup(plan);
    } catch (e) {
      toast((e && e.message) || 'Could not restore');
      setTimeout(() => location.reload(), FAILED_RESTART_MS);
      return;
    }
    toast('Restored ✓ Restarting…');
    setTimeout(() => location.reload(), RESTART_MS);
  };
  password.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      go();
    }
  });
  const restoreBtn = btn('Restore', go);
  const body = h(
    'div',
    { class: 'bk-form' },
    h('p', { text: 'Choose your backup file (.vqbak) and type its password. The chats on this device are replaced by the ones in the backup.' }),
    h('p', { class: 'bk-warn', text: 'Use a backup on ONE device only. If your old phone still runs Velquin with the same chats, stop using it there.' }),
    h('label', { class: 'bk-pick' }, picker),
    password,
  );
  openModal('Restore from backup', body, [btn('Cancel', closeModal, 'ghost'), restoreBtn]);
}

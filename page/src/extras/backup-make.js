// Making a backup: every setting, chat and history and, when chosen, every kept file, in one
// file encrypted with the user's password. The password is read from its field once, cleared
// there, and used only to derive the key.
import { h } from '../core/dom.js';
import { rooms } from '../core/state.js';
import { store } from '../core/store.js';
import { btn, closeModal, openModal, toast } from '../core/ui.js';
import { fmtSize } from '../core/format.js';
import { fileRecords } from './backup-files.js';
import { storedItems } from './backup-storage.js';
import { saveBackupFile } from './backup-save.js';
import { restoreModal } from './backup-restore.js';
import { PAYLOAD_MAX, backupItems, backupName, buildPayload, passwordProblem, payloadSize, sealBackup } from './backup-format.js';

export const LAST_KEY = 'vq.lastBackup';

// Every chat writes its history now (and waits for the files it names), so the file holds the latest state.
async function saveAllChats() {
  await Promise.all(
    [...rooms.values()].map(async (room) => {
      try {
        if (!room.dead && typeof room.saveNow === 'function') await room.saveNow();
      } catch {
        // a chat that cannot write keeps what it wrote last
      }
    }),
  );
}

/** Builds, encrypts and saves the file; gives its name and size. Throws on any failure. */
export async function makeBackup(password, withFiles) {
  await saveAllChats();
  const ls = backupItems(storedItems());
  const files = withFiles ? await fileRecords() : [];
  const size = payloadSize(ls, files);
  if (size > PAYLOAD_MAX) {
    throw new Error('the files are too big for one backup (' + fmtSize(size) + '). Make it without photos and files');
  }
  const payload = await buildPayload(ls, files, Date.now());
  const bytes = await sealBackup(payload, password);
  const name = backupName(new Date());
  await saveBackupFile(bytes, name);
  store.set(LAST_KEY, Date.now());
  return { name, size: bytes.length };
}

const mb = (n) => (n / 1048576).toFixed(1);

function passField(placeholder, autocomplete) {
  return h('input', { type: 'password', class: 'bk-field', placeholder, 'aria-label': placeholder, autocomplete, spellcheck: 'false' });
}

/** The "Backup" dialog. */
export function backupModal() {
  const first = passField('Backup password (at least 6 characters)', 'new-password');
  const second = passField('Password again', 'new-password');
  const withFiles = h('input', { type: 'checkbox', class: 'bk-check-in' });
  withFiles.checked = true;
  const create = () => {
    const problem = passwordProblem(first.value, second.value);
    if (problem) {
      toast(problem);
      return;
    }
    const password = first.value; // exactly as typed: blanks belong to it
    const files = withFiles.checked;
    first.value = '';
    second.value = '';
    closeModal();
    toast('Making the backup…');
    makeBackup(password, files).then(
      ({ name, size }) => toast('Backup saved: ' + name + ' (' + mb(size) + ' MB)'),
      (e) => toast('Backup failed: ' + ((e && e.message) || String(e))),
    );
  };
  second.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      create();
    }
  });
  const body = h(
    'div',
    { class: 'bk-form' },
    h('p', { text: 'Save all your chats, contacts, places and settings into one file locked with your password.' }),
    h('p', { class: 'note', text: 'Keep the file safe (for example on a USB stick or your computer).' }),
    h('p', { class: 'note', text: 'To move to a new phone or computer, open Velquin there and choose Restore with this file.' }),
    first,
    second,
    h('label', { class: 'bk-check' }, withFiles, h('span', { text: 'Include photos, voice messages and files (bigger file)' })),
    h('p', { class: 'bk-hint' }, h('span', { text: 'Nobody can open the file without the password, and it cannot be reset.' })),
  );
  openModal('Backup', body, [btn('Restore…', () => restoreModal(), 'ghost'), btn('Create backup', create)]);
}

// Erasing Velquin on this device, the only way past a forgotten PIN: every "vq." key but the
// device's own goes, the whole file store goes, and the page starts again as on a new device.
import { DEVICE_KEYS, replaceAgainOnLeave, replaceItems, stopChats } from './backup-storage.js';
import { deleteFileStore } from './backup-files.js';

export async function eraseAll() {
  stopChats();
  replaceItems(DEVICE_KEYS, []);
  replaceAgainOnLeave(DEVICE_KEYS, []);
  // a deletion that must wait for another open connection finishes once that one closes
  await deleteFileStore();
  location.reload();
}

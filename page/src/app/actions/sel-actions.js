// The selection bar's four actions on the selected messages, in timeline order.
import { h } from '../../core/dom.js';
import { fmtTime } from '../../core/format.js';
import { btn, closeModal, openModal, toast } from '../../core/ui.js';
import { me } from '../../core/state.js';
import { writeText } from './clipboard.js';
import { forwardModal } from './forward.js';
import { setStars } from './stars.js';
import { selEnd, selList, selRoom } from './select.js';
import { copiedText, copyLines, deleteTitle, isCallEntry, starTarget, COPY_REFUSED } from './rules.js';

export async function selCopy() {
  const list = selList();
  if (!list.length) return;
  const ok = await writeText(copyLines(list, me ? me.name : 'You', fmtTime));
  toast(ok ? copiedText(list.length) : COPY_REFUSED);
  selEnd();
}

export function selStar() {
  const room = selRoom();
  const list = selList();
  if (!room || !list.length) return;
  setStars(room, list, starTarget(list));
  selEnd();
}

export function selForward() {
  const list = selList();
  if (list.length) forwardModal(list, selRoom());
}

// Call entries live on this device only, so "for everyone" removes them here.
function deleteAll(room, list, everyone) {
  closeModal();
  for (const m of list) if (room.byId.get(m.mid) === m) room.deleteMsg(m.mid, everyone && !isCallEntry(m));
  selEnd();
}

export function selDelete() {
  const room = selRoom();
  const list = selList();
  if (!room || !list.length) return;
  const title = deleteTitle(list.length);
  if (list.every((m) => m.mine)) {
    openModal(title, h('p', { text: 'Delete them for everyone, or only from this device.' }), [
      btn('Cancel', closeModal, 'ghost'),
      btn('Delete for everyone', () => deleteAll(room, list, true), 'danger'),
      btn('Delete from this device', () => deleteAll(room, list, false), 'ghost danger-text'),
    ]);
  } else {
    openModal(title, h('p', { text: 'They will be removed from this device.' }), [
      btn('Cancel', closeModal, 'ghost'),
      btn('Delete from this device', () => deleteAll(room, list, false), 'danger'),
    ]);
  }
}

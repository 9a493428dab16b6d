// One-to-one chats started from a group: registers the invitation handling with the room
// engine, "Message … privately" with the menus, and the invitation bar with the chat list.
import { hooks } from '../core/hooks.js';
import { dlog } from '../core/log.js';
import { deps } from '../relay/room-deps.js';
import { dmFind } from './dm-chat.js';
import { dmHello, dmSendInvite, dmStart } from './dm-invite.js';
import { dmGot } from './dm-inbox.js';
import { invAccept, invIgnore, invModal } from './dm-dialog.js';
import { renderInvBar } from './dm-bar.js';
import { onWaitingChange, waiting } from './dm-waiting.js';

Object.assign(deps, {
  onDm(room, o) {
    dmGot(room, o).catch((e) => dlog('err', room.chat.name + ': dm: ' + (e && e.message)));
  },
  dmHello,
});

hooks.dmStart = (group, id, name) => {
  dmStart(group, id, name).catch((e) => dlog('err', 'dm: ' + (e && e.message)));
};

onWaitingChange(renderInvBar);

// reachable from outside the bundle for the phone shell and the tests
window.vqDm = { dmStart, dmFind, dmSendInvite, dmGot, dmHello, waiting, invModal, invAccept, invIgnore, renderInvBar };

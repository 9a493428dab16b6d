// Chat settings, admins and members: the personal key pair, the settings record and its
// rules, removal by moving to a new secret, the watching of old secrets, Group info and
// leaving. Registers itself with the room engine and the screens when imported.
import { hooks } from '../core/hooks.js';
import { dlog } from '../core/log.js';
import { deps } from '../relay/room-deps.js';
import { ekReady, loadKeys, myEk, signed, unwrapFrom, wrapFor, wrapKey } from './keys.js';
import { acceptMeta, amAdmin, canEditInfo, isAdminId, onMeta, sendMetaSoon, setMeta } from './meta.js';
import { onRekey, removeMember } from './rekey.js';
import { legacyHello, legacyRooms, startLegacy, wakeLegacy } from './legacy.js';
import { migrateChat } from './move.js';
import { removedFromChat } from './removed.js';
import { groupInfo } from './info.js';
import { leaveChat, leaveNow } from './leave.js';
import { knownIds, personInfo } from './people.js';
import { cleanMeta } from './meta-rules.js';
import { adminDel, helloSigns, keyRefused, queueSigned } from './signed-kinds.js';
import { keyFits } from './authority.js';
import { legacyRekey } from './second-move.js';
import { linkPrints, takePrints } from './invite-prints.js';

Object.assign(deps, {
  keyReady: ekReady,
  myEk,
  isAdminId,
  amAdmin,
  sendMetaSoon,
  onMeta(room, o) {
    onMeta(room, o).catch((e) => dlog('err', room.chat.name + ': meta: ' + (e && e.message)));
  },
  onRekey(room, o) {
    onRekey(room, o).catch((e) => dlog('err', room.chat.name + ': rekey: ' + (e && e.message)));
  },
  legacyHello,
  legacyRekey(room, o) {
    legacyRekey(room, o).catch((e) => dlog('err', room.chat.name + ': old secret: rekey: ' + (e && e.message)));
  },
  keyFits,
  keyRefused,
  helloSigns,
  adminDel,
  queueSigned,
});

Object.assign(hooks, { loadKeys, startLegacy, groupInfo, leaveChat, linkPrints, takePrints });

// the chats' own rooms wake with the page; the rooms watching old secrets too
hooks.wire.push(() => {
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) wakeLegacy();
  });
});

// reachable from outside the bundle for the phone shell and the tests
window.vqGroups = {
  ekReady, myEk, wrapKey, wrapFor, unwrapFrom, signed,
  cleanMeta, acceptMeta, canEditInfo, setMeta,
  knownIds, personInfo,
  removeMember, migrateChat, removedFromChat, leaveNow,
  legacyRooms,
};

// Connect with a code: the inviting side's dialog behind "New chat" → "Connect with a code",
// and the joining side's behind the join dialog's "I have a code from a friend".
import { hooks } from '../core/hooks.js';
import { dlog } from '../core/log.js';
import { pairHost } from './pair-host.js';
import { pairJoinModal } from './pair-join.js';

hooks.pairHost = () => {
  pairHost().catch((e) => dlog('err', 'pairing: ' + (e && e.message)));
};
hooks.pairJoinModal = (code) => pairJoinModal(code);

window.vqPair = { pairHost, pairJoinModal };

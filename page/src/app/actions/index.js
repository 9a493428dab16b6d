// What a user does with messages beyond reacting, pinning, editing and deleting: copy and the
// paste chip, share, forward, multi-selection and stars, and message info. The menus and the
// timeline reach all of it through these hooks.
import { hooks } from '../../core/hooks.js';
import { copyMsg } from './copy.js';
import { renderClip } from './paste-chip.js';
import { shareMsg } from './share.js';
import { forwardModal, forwardOne } from './forward.js';
import { starredModal } from './stars.js';
import { msgInfo } from './info.js';
import { isSelected, onSelChange, selecting, selEnd, selList, selStart, selToggle, wireSelection } from './select.js';
import { drawSelBar } from './sel-bar.js';

onSelChange(drawSelBar);

Object.assign(hooks, {
  copyMsg, renderClip, shareMsg, forwardModal, forwardOne, starredModal, msgInfo,
  selStart, selToggle, selEnd, selList, selecting, isSelected,
});
hooks.wire.push(wireSelection);

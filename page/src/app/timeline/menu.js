// A tap or right-click on a bubble: toggles the message's selection while selecting,
// otherwise opens its menu (at the pointer, or under the bubble from the keyboard).
import { callHook } from '../../core/hooks.js';
import { openMsgMenu } from '../chats/menus.js';

export function openMenu(room, m, bubble, e) {
  const held = room.byId.get(m.mid);
  if (!held) return;
  if (callHook('selecting')) {
    callHook('selToggle', room, held);
    return;
  }
  const pointer = e && typeof e.clientX === 'number' && (e.clientX || e.clientY);
  openMsgMenu(held, pointer ? e : bubble);
}

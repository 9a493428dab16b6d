// One-line notes to the user from the key and settings machinery. A screen that cannot show
// one never stops a key move or a settings change half way.
import { toast } from '../core/ui.js';
import { dlog } from '../core/log.js';

export function say(text) {
  try {
    toast(text);
  } catch (e) {
    dlog('err', 'toast: ' + (e && e.message));
  }
}

// The in-app browser: opens from the side bar's globe button and, for the other screens,
// through hooks.webModal(address or words). The phone's Back button reaches it through
// hooks.webOpen (whether it shows) and hooks.webBack (a page back, then close).
import { $ } from '../core/dom.js';
import { hooks } from '../core/hooks.js';
import { webBack, webModal, webOpen } from './view.js';
import { onBack } from '../shell/back.js';

Object.assign(hooks, { webModal, webOpen, webBack });

hooks.wire.push(() => {
  const b = $('#webBtn');
  if (b) b.addEventListener('click', () => webModal());
});

// The phone's Back button: a page back inside the browser, then closing it.
onBack(72, () => !!webOpen(), () => webBack());

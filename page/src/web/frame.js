// The frame a page shows in. A new frame for every page: setting the address of a frame that
// already showed one would add steps to the app's own session history, which the view's back
// and forward do not follow.
import { sandboxFor } from './address.js';

/** Whether the browser can open a frame without the user's cookies (private pages use it). */
export const canCredentialless = () =>
  typeof HTMLIFrameElement !== 'undefined' && 'credentialless' in HTMLIFrameElement.prototype;

/** A frame for the http(s) address; the sandbox and policies are set before it navigates. */
export function makeFrame(url, { priv = false, onLoad } = {}) {
  const f = document.createElement('iframe');
  f.className = 'wb-frame';
  f.title = 'Web page';
  f.setAttribute('sandbox', sandboxFor(url, location.origin));
  f.setAttribute('referrerpolicy', 'no-referrer');
  // no camera, microphone, position or other powerful features for the page
  f.setAttribute('allow', "camera 'none'; microphone 'none'; geolocation 'none'; display-capture 'none'");
  if (priv && canCredentialless()) f.credentialless = true;
  if (onLoad) f.addEventListener('load', onLoad);
  f.src = url;
  return f;
}

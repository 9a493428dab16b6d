// Without camera access in the page (no secure context, no media capture), the system's own
// photo capture opens instead: on phones the rear camera, elsewhere a picture picker.
import { h } from '../core/dom.js';
import { sendFile } from '../app/composer/files.js';

/** Opens the system's capture picker; the photo taken goes to `room` like a picked file. */
export function pickCapture(room) {
  const input = h('input', { type: 'file', accept: 'image/*', capture: 'environment', hidden: true });
  input.addEventListener('change', () => {
    const file = input.files && input.files[0];
    input.remove();
    if (file) sendFile(room, file, file.name);
  });
  input.addEventListener('cancel', () => input.remove());
  document.body.append(input);
  input.click();
}

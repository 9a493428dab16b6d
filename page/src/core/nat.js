// Commands to whatever hosts the page: the desktop host over its loopback API, the phone
// shell through its bridge, and the browser's prompt elsewhere. Gives the answer text, or
// null for "no answer".
import { DESK, IN_APP, shellBridge } from './env.js';
import { store } from './store.js';

export function nat(command, data) {
  const d = data === null || data === undefined ? '' : String(data);
  const c = String(command);
  try {
    if (DESK) {
      // Synchronous on purpose: callers expect the answer at once (the host answers in ms).
      const x = new XMLHttpRequest();
      x.open('POST', '/api/c', false);
      x.setRequestHeader('Content-Type', 'application/json');
      x.setRequestHeader('X-VQ-Token', String(DESK.token));
      x.send(JSON.stringify({ c, d }));
      return x.status === 200 ? x.responseText : null;
    }
    if (IN_APP) {
      const b = shellBridge();
      if (!b) return null;
      const r = b.cmd(c, d);
      return r === null || r === undefined ? null : String(r);
    }
    return prompt(c, d);
  } catch {
    return null;
  }
}

// With the app lock hiding messages, notifications say nothing about the message itself;
// alarms, the daily check and tests keep their text.
function hidesMessages() {
  const lock = store.get('vq.lock', null);
  return !!(lock && typeof lock === 'object' && lock.h && lock.hide !== false);
}

const oneLine = (v) => (v === null || v === undefined ? '' : String(v)).replace(/\r?\n|\r/g, ' ');

/** A system notification through the phone shell; the desktop host notifies by itself. */
export function appNote(tag, title, text) {
  if (!IN_APP || DESK) return;
  const t = oneLine(tag);
  let head = oneLine(title);
  let body = oneLine(text);
  if (hidesMessages() && !/^(sos|okq|test)/.test(t)) {
    head = 'Velquin';
    body = 'New message';
  }
  nat('n', t + '\n' + head + '\n' + body);
}

/** Withdraws the notification with this tag (in both app shells). */
export function appUnnote(tag) {
  if (IN_APP) nat('nc', oneLine(tag));
}

// "Privacy & safety": the section the page adds to every Settings screen made of sections
// (the desktop host's, and the browser's own), once, before its second section. Each row
// closes Settings and opens its dialog a moment later.
import { hooks } from '../core/hooks.js';
import { store } from '../core/store.js';
import { closeModal } from '../core/ui.js';
import { section, settingRow } from '../desktop/rows.js';
import { lockOn } from './lock-store.js';
import { lockModal } from './lock-dialog.js';
import { LAST_KEY, backupModal } from './backup-make.js';

const OPEN_AFTER_MS = 60;
const TINT = { lock: '#5fb84a', backup: '#4a9bd8', safety: '#e17076', bcast: '#e8964a', fake: '#a695e7' };
const SECTION_CLASS = 'pv-sec';

const has = (name) => typeof hooks[name] === 'function';

function opens(open) {
  return () => {
    closeModal();
    setTimeout(open, OPEN_AFTER_MS);
  };
}

function lastBackupLine() {
  const last = Number(store.get(LAST_KEY, 0)) || 0;
  return last > 0 ? 'Last backup: ' + new Date(last).toLocaleDateString() : '';
}

/** The section as it is now: the lock's state and the last backup are read fresh. */
export function privacySection() {
  const on = lockOn();
  const last = lastBackupLine();
  const sec = section(
    'Privacy & safety',
    settingRow({
      icon: 'lock', tint: TINT.lock, title: 'App lock', sub: 'PIN to open Velquin; hide message text in notifications',
      value: on ? 'On ✓' : 'Off', tone: on ? 'good' : '', onClick: opens(lockModal),
    }),
    settingRow({
      icon: 'download', tint: TINT.backup, title: 'Backup & restore',
      sub: last || 'Save your chats in a password-locked file, or bring them to a new device',
      value: last ? '' : 'Not yet', onClick: opens(backupModal),
    }),
    has('safetyModal')
      ? settingRow({
        icon: 'shield', tint: TINT.safety, title: 'Safety settings', sub: 'Low battery alert, daily “Are you OK?”, power button SOS',
        onClick: opens(() => hooks.safetyModal()),
      })
      : null,
    has('broadcastModal')
      ? settingRow({
        icon: 'send', tint: TINT.bcast, title: 'Broadcast message', sub: 'Send one message to many chats',
        onClick: opens(() => hooks.broadcastModal()),
      })
      : null,
    has('fakeModal')
      ? settingRow({
        icon: 'phone', tint: TINT.fake, title: 'Fake call', sub: 'Your phone rings, so you can leave a situation',
        onClick: opens(() => hooks.fakeModal()),
      })
      : null,
  );
  sec.classList.add(SECTION_CLASS);
  return sec;
}

// The element whose children are the Settings screen's sections, or null.
function sectionsOf(card) {
  const body = card.querySelector(':scope > .card-body');
  if (!body) return null;
  const allSections = (el) => el.children.length > 0 && [...el.children].every((c) => c.tagName === 'SECTION');
  if (allSections(body)) return body;
  if (body.children.length === 1 && allSections(body.children[0])) return body.children[0];
  return null;
}

/** Adds the section to a Settings card made of sections; once. */
export function addPrivacy(card) {
  if (!card) return;
  const title = card.querySelector(':scope > .card-head h2');
  if (!title || title.textContent !== 'Settings') return;
  const holder = sectionsOf(card);
  if (!holder || holder.querySelector(':scope > .' + SECTION_CLASS)) return;
  const second = holder.children[1];
  if (second) holder.insertBefore(privacySection(), second);
  else holder.append(privacySection());
}

// Watches the one modal layer: a dialog filled into it is seen before it is painted.
export function watchSettings() {
  const follow = (layer) => {
    new MutationObserver(() => addPrivacy(layer.querySelector(':scope > .card'))).observe(layer, { childList: true });
    addPrivacy(layer.querySelector(':scope > .card'));
  };
  const layer = document.getElementById('modal');
  if (layer) {
    follow(layer);
    return;
  }
  // the layer is made on the first dialog
  const waiting = new MutationObserver(() => {
    const made = document.getElementById('modal');
    if (!made) return;
    waiting.disconnect();
    follow(made);
  });
  waiting.observe(document.body, { childList: true });
}

// The low-battery alert: each clock run reads the battery; a newly reached step (15 %, then
// 5 %) is stored in "vq.batSent" and told to every chosen chat, with where I am. Charging or
// 30 % and more start the steps again.
import { store } from '../core/store.js';
import { DESK, IN_APP } from '../core/env.js';
import { nat } from '../core/nat.js';
import { batStep, batText } from './rules.js';
import { safe } from './settings.js';
import { sendSafety } from './send.js';

const KEY = 'vq.batSent';

/** The phone shell's answer to "bat": JSON { level (0…100), charging }. */
function shellBattery() {
  try {
    const o = JSON.parse(nat('bat', '') || 'null');
    if (o && Number.isFinite(o.level)) return { level: Math.round(o.level), charging: o.charging === true };
  } catch {
    // no answer or not one we know: the browser's battery status is asked instead
  }
  return null;
}

/** { level (0…100), charging }, or null where the device does not tell. */
export async function readBattery() {
  if (IN_APP && !DESK) {
    const got = shellBattery();
    if (got) return got;
  }
  if (typeof navigator === 'undefined' || typeof navigator.getBattery !== 'function') return null;
  try {
    const b = await navigator.getBattery();
    if (!b || !Number.isFinite(b.level)) return null;
    return { level: Math.round(b.level * 100), charging: !!b.charging };
  } catch {
    return null;
  }
}

export async function batTick() {
  const s = safe().bat;
  if (!s.on || !s.chats.length) return;
  const bat = await readBattery();
  if (!bat) return;
  const rec = store.get(KEY, null);
  const last = rec && typeof rec === 'object' ? rec.lvl : 100;
  const { lvl, send } = batStep(bat.level, bat.charging, last);
  if (lvl !== last) store.set(KEY, { lvl });
  if (!send) return;
  const text = batText(bat.level);
  await Promise.all(s.chats.map((secret) => sendSafety(secret, text, true)));
}

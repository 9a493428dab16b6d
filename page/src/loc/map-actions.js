// The map's "SOS", "Safe arrival" and "Check in" buttons run what the safety tools register;
// until then "SOS" and "Safe arrival" do nothing and "Check in" sends a plain check-in.
import { locSendOnce } from './send-once.js';

const registered = { sos: null, arrive: null, checkin: null };

export const mapActions = {
  sos: (room) => (registered.sos ? registered.sos(room) : undefined),
  arrive: (room) => (registered.arrive ? registered.arrive(room) : undefined),
  checkin: (room) => (registered.checkin ? registered.checkin(room) : locSendOnce(room, 'checkin')),
  has: (name) => typeof registered[name] === 'function',
};

/** Registers the safety tools' actions: { sos(room), arrive(room), checkin(room) }; missing ones stay as they are. */
export function setMapActions(fns) {
  if (!fns || typeof fns !== 'object') return;
  for (const k of Object.keys(registered)) if (typeof fns[k] === 'function') registered[k] = fns[k];
}

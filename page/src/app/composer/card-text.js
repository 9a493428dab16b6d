// The message texts that go out with a card, so that a chat without card support still reads
// well. Pure; they take cards already held to their rules.
import { eventWhenShort } from '../timeline/event-time.js';

export function contactText(c) {
  let t = '👤 Contact: ' + (c.name || c.phone);
  if (c.phone) t += '\n📞 ' + c.phone;
  if (c.email) t += '\n✉ ' + c.email;
  return t;
}

export function pollText(c) {
  return '📊 Poll: ' + c.q + c.opts.map((o) => '\n• ' + o).join('');
}

export function eventText(c, locale) {
  let t = '📅 Event: ' + c.title + '\n🕒 ' + eventWhenShort(c.when, locale);
  if (c.place) t += '\n📍 ' + c.place;
  if (c.note) t += '\n' + c.note;
  return t;
}

// The rules behind copying, forwarding, selecting and starring: which messages qualify, what
// each forward sends, and every text these screens show. Pure (records in, values out), so
// `node --test` imports it.
import { previewOf } from '../chats/previews.js';

const PASTE_WORD = { img: 'photo', video: 'video', voice: 'voice message' };

export const isCallEntry = (m) => !!(m && m.card && m.card.type === 'call');

/** The file's bytes are on this device. */
export const fileHere = (m) => !!(m && m.att && m.att.blob && !m.att.gone);

const hasText = (m) => typeof m.text === 'string' && m.text.trim() !== '';

// A card worth sending again on its own: not a call entry, and not a sticker mark, which
// means nothing without its picture.
const ownCard = (m) => !!(m.card && m.card.type !== 'call' && m.card.type !== 'sticker');

/** Whether a message can be forwarded: text, a file on this device or a card; never a call entry. */
export function forwardable(m) {
  if (!m || isCallEntry(m)) return false;
  return hasText(m) || fileHere(m) || ownCard(m);
}

/**
 * What forwarding one message sends, in order: { file, sticker } for its file (then its text
 * as a second message), or one { text, card } with a copy of the card.
 */
export function forwardPlan(m) {
  if (!forwardable(m)) return [];
  if (fileHere(m)) {
    const steps = [{ file: true, sticker: !!(m.card && m.card.type === 'sticker') }];
    if (hasText(m)) steps.push({ text: m.text });
    return steps;
  }
  return [{ text: m.text || '', card: ownCard(m) ? JSON.parse(JSON.stringify(m.card)) : null }];
}

/** The chats a message may be forwarded to: the open one first, then by newest message. */
export function forwardTargets(list, open, canSendTo, newestFirst) {
  const ok = list.filter(
    (r) => r && !r.dead && !r.destroyed && !r.chat.legacyOf && !r.chat.removedMe && r.status !== 'removed' && canSendTo(r),
  );
  const rest = ok.filter((r) => r !== open).sort(newestFirst);
  return ok.includes(open) ? [open, ...rest] : rest;
}

export const forwardTitle = (n) => (n === 1 ? 'Forward message' : 'Forward ' + n + ' messages');
export const sendLabel = (ticked) => (ticked > 0 ? 'Send to ' + ticked : 'Send');
export const forwardedText = (n) => 'Forwarded to ' + n + (n === 1 ? ' chat' : ' chats');

export const selCountText = (n) => (n > 0 ? n + ' selected' : 'Tap messages to select');
export const copiedText = (n) => 'Copied ' + n + (n === 1 ? ' message' : ' messages');
export const deleteTitle = (n) => 'Delete ' + n + (n === 1 ? ' message?' : ' messages?');

/** Starring a set: true (star all) when any of them is unstarred, false (unstar all) otherwise. */
export const starTarget = (list) => list.some((m) => !m.star);

/** The message's text, else what stands for it (an attachment's label, a call's title). */
export function bodyOf(m) {
  if (!m) return '';
  if (hasText(m)) return m.text;
  return previewOf({ ...m, mine: false });
}

/** One line of a copied selection: "[10:42] Ann: text". */
export const copyLine = (time, name, body) => '[' + time + '] ' + name + ': ' + body;

/** The copied lines of messages in timeline order; `timeOf` formats, `myName` names own ones. */
export function copyLines(list, myName, timeOf) {
  return list.map((m) => copyLine(timeOf(m.ts), m.mine ? myName : m.name || 'Guest', bodyOf(m))).join('\n');
}

/** The paste chip's label: "Paste photo · beach.jpg". */
export const pasteLabel = (clip) => 'Paste ' + (PASTE_WORD[clip.kind] || 'file') + ' · ' + clip.name;

/** "👍 Ann, You · ❤️ Bob": who reacted with what, in the order first used. */
export function reactionsLine(reacts, nameOf, myId) {
  const groups = [];
  for (const [emoji, ids] of Object.entries(reacts || {})) {
    if (!Array.isArray(ids) || !ids.length) continue;
    groups.push(emoji + ' ' + ids.map((id) => (id === myId ? 'You' : nameOf(id))).join(', '));
  }
  return groups.join(' · ');
}

/** The delivery state of an own message, as message info words it. */
export function statusOf(m) {
  if (m.pending) return 'Waiting to send';
  return Array.isArray(m.seenBy) && m.seenBy.length ? 'Seen' : 'Sent';
}

/**
 * Message info's rows as [label, value] pairs. `fmt` gives { sent(ts), size(bytes) } and
 * `nameOf(id)` a member's name.
 */
export function infoRows(m, { nameOf, myId, fmt }) {
  const rows = [['From', m.mine ? 'You' : nameOf(m.from)]];
  rows.push(['Sent', fmt.sent(m.ts)]);
  if (m.edited) rows.push(['Edited', 'yes']);
  if (m.fwd) rows.push(['Forwarded', 'yes']);
  if (m.att) rows.push(['File', (m.att.name || 'file') + ' · ' + fmt.size(m.att.size)]);
  if (m.mine) {
    rows.push(['Status', statusOf(m)]);
    const seen = Array.isArray(m.seenBy) ? m.seenBy.map(nameOf) : [];
    rows.push(['Seen by', seen.length ? seen.join(', ') : 'Nobody yet']);
  }
  const reacts = reactionsLine(m.reacts, nameOf, myId);
  if (reacts) rows.push(['Reactions', reacts]);
  return rows;
}

/** The head line of a starred message: "★ Ann · Today 10:42". */
export const starredHead = (m, when) => '★ ' + (m.mine ? 'You' : m.name || 'Guest') + ' · ' + when;

/** The starred messages of a chat, newest first. */
export const starredOf = (msgs) => msgs.filter((m) => m.star).reverse();

export const NO_STARS = 'No starred messages yet. Tap a message › Star to keep it here.';
export const DOWNLOAD_FIRST = 'Download the file first, then forward it';
export const COPY_REFUSED = 'Copy not allowed here';
export const COPIED_FILE = 'Copied · open any chat and tap Paste';

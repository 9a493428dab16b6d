// Message info: the message in a quote box, then who sent it and when, its marks and file,
// for own messages its delivery and who saw it, and who reacted with what.
import { h } from '../../core/dom.js';
import { clip, fmtDate, fmtSize } from '../../core/format.js';
import { btn, closeModal, openModal } from '../../core/ui.js';
import { callHook } from '../../core/hooks.js';
import { me } from '../../core/state.js';
import { memberName } from '../timeline/preview.js';
import { bodyOf, infoRows } from './rules.js';

const SENT_OPTS = Object.freeze({ weekday: 'short', day: 'numeric', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit' });
const QUOTE_MAX = 1000;

/** A member's name as the chat knows it now. */
export function nameIn(room, id) {
  const p = callHook('personInfo', room, id);
  return p && p.name ? p.name : memberName(room, id);
}

export function msgInfo(room, m) {
  if (!room || !m) return;
  const rows = infoRows(m, {
    nameOf: (id) => nameIn(room, id),
    myId: me ? me.id : '',
    fmt: { sent: (ts) => fmtDate(ts, undefined, SENT_OPTS), size: fmtSize },
  });
  const body = h(
    'div',
    { class: 'info-box' },
    h('div', { class: 'info-quote', dir: 'auto', text: clip(bodyOf(m), QUOTE_MAX) }),
    h('dl', { class: 'info-rows' }, rows.map(([k, v]) => h('div', { class: 'info-row' }, h('dt', { text: k }), h('dd', { dir: 'auto', text: v })))),
  );
  openModal('Message info', body, [btn('Close', closeModal, 'ghost')]);
}

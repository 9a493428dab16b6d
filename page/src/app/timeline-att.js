// The attachment part of a bubble. The files feature draws attachments when it is there;
// until then a voice message gets its player and any other file a plain card.
import { h, icEl } from '../core/dom.js';
import { callHook, hooks } from '../core/hooks.js';
import { fmtSize } from '../core/format.js';
import { voicePlayer } from './voice-player.js';
import { saveBlob } from './timeline-save.js';

const KIND_ICON = { img: 'image', video: 'video', voice: 'mic' };
const KIND_LABEL = { img: 'Photo', video: 'Video', voice: 'Voice message' };

export function attEl(room, m) {
  const att = m.att;
  if (!att) return null;
  if (typeof hooks.attEl === 'function') return callHook('attEl', room, m) || null;
  if (att.blob && att.state === 'done') {
    if (att.kind === 'voice') return voicePlayer(att);
    const ext = (/\.([A-Za-z0-9]{1,5})$/.exec(att.name || '') || [])[1];
    const label = KIND_LABEL[att.kind] || (ext ? ext.toUpperCase() : 'FILE');
    return h(
      'button',
      {
        type: 'button',
        class: 'file-card',
        title: 'Save',
        onclick: (e) => {
          e.stopPropagation();
          saveBlob(att.blob, att.name, att.mime);
        },
      },
      h('span', { class: 'file-ic' }, icEl(KIND_ICON[att.kind] || 'file', 20)),
      h('span', { class: 'file-lines' }, h('span', { class: 'file-name', text: att.name }), h('span', { class: 'file-sub', text: label + ' · ' + fmtSize(att.size) })),
    );
  }
  return h('div', { class: 'file-gone', text: '[' + att.name + ' (' + fmtSize(att.size) + ') was not kept on this device]' });
}

// The member and removed rows of Group info, with each row's actions.
import { h, icEl } from '../core/dom.js';
import { dayLabel, fmtTime } from '../core/format.js';
import { mi, showMenu } from '../core/ui.js';
import { hooks, callHook } from '../core/hooks.js';
import { avatar } from '../app/identity/avatar.js';
import { userPhoto } from '../app/identity/photos.js';
import { heldMeta, setMeta } from './meta.js';
import { knownIds, personInfo, removedIds } from './people.js';
import { confirmAllowBack, confirmRemove } from './info-dialogs.js';

/** "online", "last message today, 14:03", or "offline". */
export function seenText(p, now = Date.now()) {
  if (p.on) return 'online';
  if (p.ts) return 'last message ' + dayLabel(p.ts, now).toLowerCase() + ', ' + fmtTime(p.ts);
  return 'offline';
}

/** The others to list: known, not removed; online first, then by their last message, newest first. */
export function memberOrder(room) {
  const removed = new Set(removedIds(room));
  return knownIds(room)
    .filter((id) => !removed.has(id))
    .map((id) => personInfo(room, id))
    .sort((a, b) => (b.on ? 1 : 0) - (a.on ? 1 : 0) || b.ts - a.ts);
}

function rowEl(parts, actions) {
  const { av, name, admin, sub, cls } = parts;
  const body = [
    av,
    h(
      'span',
      { class: 'gi-row-text' },
      h('span', { class: 'gi-row-top' }, h('span', { class: 'gi-row-name', text: name }), admin ? h('span', { class: 'gi-badge', text: 'Admin' }) : null),
      h('span', { class: 'gi-row-sub' + (sub === 'online' ? ' on' : ''), text: sub }),
    ),
  ];
  if (typeof actions !== 'function') return h('div', { class: 'gi-row' + (cls ? ' ' + cls : '') }, body);
  const open = (e) => {
    e.stopPropagation();
    const r = e.currentTarget.getBoundingClientRect();
    showMenu(r.right - 220, r.top + r.height / 2, actions());
  };
  return h(
    'button',
    { type: 'button', class: 'gi-row act' + (cls ? ' ' + cls : ''), 'aria-haspopup': 'menu', 'aria-label': name + ', member actions', onclick: open },
    body,
    h('span', { class: 'gi-row-more' }, icEl('more', 20)),
  );
}

/** The own row: first, always online. */
export function ownRow(room, me, reopen) {
  const meta = heldMeta(room.chat);
  const admin = !!meta && meta.admins.includes(me.id);
  const removed = !!room.chat.removedMe;
  const canStop = admin && !removed && meta.admins.length > 1;
  const actions = canStop
    ? () => [
        mi('shield', 'Stop being admin', () => {
          const cur = heldMeta(room.chat);
          if (cur && setMeta(room, { admins: cur.admins.filter((x) => x !== me.id) })) reopen(room);
        }),
      ]
    : null;
  return rowEl(
    { av: avatar(me.name, me.color, 42, !removed, userPhoto(me.id)), name: me.name + ' (you)', admin, sub: removed ? 'removed' : 'online', cls: 'me' },
    actions,
  );
}

/** A row of another member, with Message / Make or Dismiss admin / Remove as the user may. */
export function memberRow(room, p, { admin, removedMe }, reopen) {
  const meta = heldMeta(room.chat);
  const isAdmin = !!meta && meta.admins.includes(p.id);
  const canMessage = !removedMe && !room.chat.dmWith && typeof hooks.dmStart === 'function';
  const canManage = admin && !removedMe;
  const actions =
    canMessage || canManage
      ? () => [
          canMessage ? mi('chat', 'Message', () => callHook('dmStart', room, p.id, p.name)) : null,
          canManage
            ? mi('shield', isAdmin ? 'Dismiss admin' : 'Make admin', () => {
                const cur = heldMeta(room.chat);
                if (!cur) return;
                const admins = isAdmin ? cur.admins.filter((x) => x !== p.id) : [...cur.admins, p.id];
                if (setMeta(room, { admins })) reopen(room);
              })
            : null,
          canManage ? mi('trash', 'Remove', () => confirmRemove(room, p.id, p.name, reopen), true) : null,
        ].filter(Boolean)
      : null;
  return rowEl({ av: avatar(p.name, p.color, 42, p.on, userPhoto(p.id)), name: p.name, admin: isAdmin, sub: seenText(p) }, actions);
}

/** The removed members, newest first, each with "Allow back". */
export function removedRows(room, reopen) {
  return removedIds(room)
    .slice()
    .reverse()
    .map((id) => {
      const p = personInfo(room, id);
      return h(
        'div',
        { class: 'gi-row removed' },
        avatar(p.name, p.color, 42, false, userPhoto(id)),
        h('span', { class: 'gi-row-text' }, h('span', { class: 'gi-row-name', text: p.name }), h('span', { class: 'gi-row-sub', text: 'removed · cannot read new messages' })),
        h('button', { type: 'button', class: 'btn ghost small', onclick: () => confirmAllowBack(room, id, p.name, reopen) }, 'Allow back'),
      );
    });
}

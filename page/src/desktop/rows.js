// The building blocks of the desktop screens: grouped setting rows and check lines.
import { h, icEl } from '../core/dom.js';
import { btn } from '../core/ui.js';

/** A titled group of rows. */
export const section = (title, ...rows) =>
  h('section', { class: 'dk-sec' }, h('h3', { class: 'dk-sec-title', text: title }), h('div', { class: 'dk-group' }, rows));

/**
 * One setting as a button: a tinted icon, the title and a line of explanation, an optional
 * value (with its tone: "good" or "warn") and "›".
 */
export function settingRow({ icon, tint, title, sub, value, tone, onClick }) {
  return h(
    'button',
    { type: 'button', class: 'dk-row', onclick: onClick },
    h('span', { class: 'dk-ic', style: tint ? '--tint:' + tint : null }, icEl(icon, 18)),
    h('span', { class: 'dk-main' }, h('span', { class: 'dk-title', text: title }), sub ? h('span', { class: 'dk-sub', text: sub }) : null),
    value ? h('span', { class: 'dk-val' + (tone ? ' ' + tone : ''), text: value }) : null,
    h('span', { class: 'dk-chev', 'aria-hidden': 'true', text: '›' }),
  );
}

/** A quiet explanatory paragraph inside a group. */
export const note = (text) => h('p', { class: 'dk-note', text });

/**
 * One check: ✓ in the good colour or ✗ in the danger colour, a label, an optional
 * explanation, and a "Fix" button when a fix exists and the check failed.
 */
export function checkLine(ok, label, sub, fix) {
  return h(
    'div',
    { class: 'dk-chk' + (ok ? '' : ' no') },
    h('span', { class: 'dk-mark ' + (ok ? 'good' : 'bad'), 'aria-label': ok ? 'OK' : 'Problem', text: ok ? '✓' : '✗' }),
    h('span', { class: 'dk-main' }, h('span', { class: 'dk-title', text: label }), sub ? h('span', { class: 'dk-sub', text: sub }) : null),
    !ok && fix ? btn('Fix', fix, 'ghost dk-fix') : null,
  );
}

/** A check line whose mark and detail are filled in later (the broker tests). */
export function pendingLine(label) {
  const mark = h('span', { class: 'dk-mark wait', text: '…' });
  const sub = h('span', { class: 'dk-sub' });
  const el = h('div', { class: 'dk-chk' }, mark, h('span', { class: 'dk-main' }, h('span', { class: 'dk-title', text: label }), sub));
  return {
    el,
    done(ok, detail) {
      mark.className = 'dk-mark ' + (ok ? 'good' : 'bad');
      mark.textContent = ok ? '✓' : '✗';
      mark.setAttribute('aria-label', ok ? 'OK' : 'Problem');
      el.classList.toggle('no', !ok);
      sub.textContent = detail || '';
    },
  };
}

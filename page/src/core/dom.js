// Building elements. Everything received from others is set as text, never parsed as markup:
// `h` only ever uses textContent and attributes; the only markup is the page's own icon table.
import { ICONS } from './icons.js';

/** The first match under the root (default the document), or null. */
export const $ = (sel, root = document) => root.querySelector(sel);

/**
 * A new element. Properties: "class" sets the class name, "text" the text content, "onX" adds
 * a listener for X, true sets an empty attribute, null/false/undefined are skipped, anything
 * else becomes an attribute. Children are flattened; null/false/undefined are skipped; nodes
 * are appended as they are, other values as text.
 */
export function h(tag, props, ...children) {
  const el = document.createElement(tag);
  if (props) {
    for (const [k, v] of Object.entries(props)) {
      if (v === null || v === false || v === undefined) continue;
      if (k === 'class') el.className = v;
      else if (k === 'text') el.textContent = v;
      else if (k.startsWith('on')) {
        // never an inline handler attribute: that would run text as code
        if (typeof v === 'function') el.addEventListener(k.slice(2), v);
      }
      else if (v === true) el.setAttribute(k, '');
      else el.setAttribute(k, v);
    }
  }
  append(el, children);
  return el;
}

function append(el, kids) {
  for (const c of kids) {
    if (c === null || c === false || c === undefined) continue;
    if (Array.isArray(c)) append(el, c);
    else el.append(c instanceof Node ? c : String(c));
  }
}

/** Markup of a named icon on a 24 × 24 grid, stroked in the current colour. Unknown names draw nothing. */
export function ic(name, size = 22) {
  const px = Number(size) > 0 ? Number(size) : 22;
  const shape = Object.prototype.hasOwnProperty.call(ICONS, name) ? ICONS[name] : '';
  return (
    `<svg class="icon" width="${px}" height="${px}" viewBox="0 0 24 24" fill="none" stroke="currentColor" ` +
    `stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${shape}</svg>`
  );
}

/** The icon inside an inline-flex span. */
export function icEl(name, size) {
  const span = document.createElement('span');
  span.className = 'ic';
  span.innerHTML = ic(name, size); // the page's own constant markup
  return span;
}

/** Gives every element with a data-ic attribute (under the root) its icon, sized by data-ic-size. */
export function applyIcons(root = document) {
  for (const el of root.querySelectorAll('[data-ic]')) {
    el.innerHTML = ic(el.dataset.ic, el.dataset.icSize || undefined);
  }
}

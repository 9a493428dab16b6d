// What the sweep runs inside the page, installed before the page's own script on every load:
// the seeded storage (so every load starts from the same state), counters on the browser
// calls a control may make instead of changing the page, and the helpers that list the
// controls, find one again after a reload and take the page's state for comparison.
// `installSweep` is serialised into the page: it may use nothing from outside itself.

export function installSweep({ items }) {
  if (window !== window.top) return; // pages shown inside the page (the in-app browser) are not ours
  localStorage.clear();
  sessionStorage.clear();
  for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);

  // ---- calls that count as a sign of life
  const effects = [];
  const count = (owner, name, label) => {
    if (!owner || typeof owner[name] !== 'function') return;
    const real = owner[name];
    owner[name] = function (...args) {
      effects.push(label || name);
      return real.apply(this, args);
    };
  };
  count(navigator.mediaDevices, 'getUserMedia');
  count(navigator.mediaDevices, 'getDisplayMedia');
  count(navigator.clipboard, 'writeText', 'clipboard write');
  count(navigator.clipboard, 'write', 'clipboard write');
  count(document, 'execCommand');
  count(navigator, 'share');
  count(navigator, 'vibrate');
  count(window.Notification, 'requestPermission', 'notification permission');
  count(window, 'open', 'window.open');
  count(window, 'print');
  count(navigator.geolocation, 'getCurrentPosition', 'position');
  count(navigator.geolocation, 'watchPosition', 'position');
  count(HTMLMediaElement.prototype, 'play', 'media play');
  count(Element.prototype, 'requestFullscreen', 'fullscreen');
  count(window.AudioScheduledSourceNode && AudioScheduledSourceNode.prototype, 'start', 'sound');

  // every click the page gets: a tap that a busy page turned into a long press gives none
  let clicks = 0;
  window.addEventListener('click', () => clicks++, true);

  const CONTROLS =
    'button, [role=button], [role=menuitem], [role=menuitemradio], [role=tab], [role=radio], [role=checkbox], [role=switch], ' +
    'input[type=radio], input[type=checkbox]';

  const named = (el) => (el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent || '').replace(/\s+/g, ' ').trim();
  // a label that is only a swatch is named by its box, a box by its label
  const labelOf = (el) =>
    (named(el) || (el.tagName === 'LABEL' && el.control ? named(el.control) : '') || (el.labels && el.labels[0] ? named(el.labels[0]) : ''))
      .slice(0, 60) || '(' + el.tagName.toLowerCase() + ' without a label)';

  // A path from the nearest unique id, by child position: the same on every load of the same state.
  function pathOf(el) {
    const parts = [];
    for (let e = el; e && e.parentElement; e = e.parentElement) {
      if (e.id && document.querySelectorAll('#' + CSS.escape(e.id)).length === 1) {
        parts.unshift('#' + CSS.escape(e.id));
        return parts.join(' > ');
      }
      parts.unshift(e.tagName.toLowerCase() + ':nth-child(' + ([...e.parentElement.children].indexOf(e) + 1) + ')');
    }
    return parts.join(' > ');
  }

  // The same path with the first class of each step, for people to read in a report.
  function readablePath(el) {
    const parts = [];
    for (let e = el; e && e.parentElement; e = e.parentElement) {
      if (e.id) {
        parts.unshift('#' + e.id);
        break;
      }
      const cls = e.classList[0] ? '.' + e.classList[0] : '';
      parts.unshift(e.tagName.toLowerCase() + cls);
    }
    return parts.join(' > ');
  }

  const inView = (r) => r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;

  // A point where a press lands on the control itself (not on something covering it, nor on
  // another control inside it); a control out of sight (outside the window, or clipped by the
  // box it scrolls in) is scrolled into view first.
  function pointOn(el) {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1 || !inView(r)) return null;
    for (const [fx, fy] of [[0.5, 0.5], [0.25, 0.5], [0.75, 0.5], [0.5, 0.25], [0.5, 0.75], [0.15, 0.15], [0.85, 0.85]]) {
      const x = Math.round(r.left + r.width * fx);
      const y = Math.round(r.top + r.height * fy);
      if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;
      const hit = document.elementFromPoint(x, y);
      const owner = hit && hit.closest(CONTROLS);
      if (hit && (hit === el || (el.contains(hit) && (owner === el || !owner || (el.tagName === 'LABEL' && owner === el.control))))) return { x, y };
    }
    return null;
  }

  // A control on its way (a sheet sliding in, a menu growing) is not where it will be. Its
  // place follows the animation's clock, which moves only from frame to frame: on a busy
  // machine two looks in a row fall between the same two frames and find it "still".
  const moving = (el) =>
    document.getAnimations().some((a) => {
      const on = a.effect && a.effect.target;
      return a.playState === 'running' && on && (on === el || on.contains(el)) && a.effect.getComputedTiming().endTime !== Infinity;
    });

  function hitPoint(el) {
    const r = el.getBoundingClientRect();
    const whole = r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
    const here = whole && pointOn(el);
    if (here) return { ...here, scrolled: false };
    el.scrollIntoView({ block: 'center', inline: 'center' });
    const there = pointOn(el);
    return there ? { ...there, scrolled: true } : null;
  }

  const usable = (el) =>
    el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) &&
    !el.disabled &&
    el.getAttribute('aria-disabled') !== 'true' &&
    !el.closest('[inert]');

  // An option that is already the chosen one: pressing it again rightly keeps things as they
  // are. A pressed button among pressable siblings is one of a set of alternatives.
  const chosen = (el) =>
    (el.type === 'radio' && el.checked) ||
    (el.getAttribute('aria-pressed') === 'true' && [...el.parentElement.children].some((c) => c !== el && c.hasAttribute('aria-pressed'))) ||
    (['radio', 'menuitemradio'].includes(el.getAttribute('role')) && el.getAttribute('aria-checked') === 'true') ||
    (el.getAttribute('role') === 'tab' && el.getAttribute('aria-selected') === 'true');

  // A native radio or check box is often drawn by its label, the box itself hidden: then the
  // label is what a user presses.
  function pressable(el) {
    if (el.tagName !== 'INPUT') return el;
    if (el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) && hitPoint(el)) return el;
    return el.labels && el.labels[0] ? el.labels[0] : el;
  }

  /** Every control a user can see and press inside the scope (a selector, default the whole page). */
  function collect(scope, alike) {
    const root = scope ? document.querySelector(scope) : document.body;
    if (!root) return [];
    const out = [];
    for (const control of [...(root.matches(CONTROLS) ? [root] : []), ...root.querySelectorAll(CONTROLS)]) {
      if (control.disabled || control.closest('[inert]')) continue;
      const el = pressable(control);
      if (!usable(el) || !hitPoint(el)) continue;
      out.push({
        path: pathOf(el), readable: readablePath(el), label: labelOf(el), classes: [...el.classList], chosen: chosen(control),
        // alike controls side by side form one group
        alike: alike && el.matches(alike) ? pathOf(el.parentElement) : null,
      });
    }
    return out;
  }

  let target = null;
  let focusBefore = null;

  /**
   * Finds a listed control again and gives the point to press, or why it cannot be pressed;
   * `still`: only once it has stopped moving.
   */
  function aim(path, label, still) {
    target = document.querySelector(path);
    if (!target || labelOf(target) !== label) return { error: 'not found again after a reload (found "' + (target ? labelOf(target) : '') + '")' };
    if (!usable(target)) return { error: 'no longer usable after a reload' };
    if (still && moving(target)) return { error: 'still moving' };
    const point = hitPoint(target);
    if (!point) return { error: 'covered by something else' };
    return point;
  }

  /** Takes note of the focus just before the press. */
  function mark() {
    focusBefore = document.activeElement;
  }

  function hash(s) {
    let x = 0x811c9dc5;
    for (let i = 0; i < s.length; i++) {
      x ^= s.charCodeAt(i);
      x = Math.imul(x, 16777619);
    }
    return (x >>> 0).toString(36);
  }

  /** The page's state in short: what a press is expected to change. `mask` lists parts that change by themselves. */
  function state(mask) {
    let html = document.documentElement.outerHTML;
    // parts that change by themselves, and empty hidden boxes a screen makes when it first needs them
    for (const sel of [...(mask || []), '[hidden]:empty']) for (const el of document.querySelectorAll(sel)) html = html.split(el.outerHTML).join('');
    const fields = [...document.querySelectorAll('input, textarea, select')]
      .map((e) => (e.type === 'checkbox' || e.type === 'radio' ? String(e.checked) : e.type === 'file' ? '' : e.value))
      .join('\u0001');
    const scroll = [scrollX, scrollY];
    let i = 0;
    for (const el of document.querySelectorAll('*')) {
      if (el.scrollTop || el.scrollLeft) scroll.push(i + ':' + Math.round(el.scrollTop) + ',' + Math.round(el.scrollLeft));
      i++;
    }
    // the connection log's own record is written by itself a moment after anything was logged
    // (the room coming online): no sign of a press, and it would make a dead control look live
    const stored = Object.keys(localStorage)
      .filter((k) => k !== 'vq.diag')
      .sort()
      .map((k) => k + '=' + localStorage.getItem(k))
      .join('\u0001');
    // focus falling back to the page (a redrawn control) is no sign of anything
    const active = document.activeElement;
    const moved = !!target && active !== document.body && active !== focusBefore && active !== target && !target.contains(active);
    return {
      markup: hash(html),
      fields: hash(fields),
      scroll: scroll.join(' '),
      storage: hash(stored),
      title: document.title,
      address: location.href,
      effects: effects.slice(),
      focus: moved,
    };
  }

  /**
   * The markup of the scope (default the whole page) in short, without what changes by itself,
   * inline styles (where a menu or sheet is placed differs with the window's size) and numbers
   * (a measured time differs from load to load).
   */
  function shape(scope, mask) {
    const root = scope ? document.querySelector(scope) : document.body;
    if (!root) return '';
    const copy = root.cloneNode(true);
    for (const sel of [...(mask || []), '[hidden]:empty']) for (const el of copy.querySelectorAll(sel)) el.remove();
    for (const el of [copy, ...copy.querySelectorAll('[style]')]) el.removeAttribute('style');
    return hash(copy.outerHTML.replace(/\d+/g, '#'));
  }

  window.__sweep = { collect, aim, mark, state, shape, pointFor: (el) => (moving(el) ? null : hitPoint(el)), clicks: () => clicks };
}

// Light or dark mode: "vq.theme" holds "light" or "dark"; absent means follow the system.
// The style sheet reads the data-theme attribute of the root element.
import { store } from './store.js';

export function savedTheme() {
  const t = store.get('vq.theme', null);
  return t === 'light' || t === 'dark' ? t : null;
}

/** Applies a mode ("light", "dark", or null for the system's) and keeps the choice. */
export function setTheme(mode) {
  if (mode === 'light' || mode === 'dark') store.set('vq.theme', mode);
  else store.del('vq.theme');
  applyTheme();
}

// The browser's bar colour for each mode, as the document's theme-color tags give them.
const BAR = { light: '#f5f7fa', dark: '#0e1116' };

export function applyTheme(root = document.documentElement) {
  const t = savedTheme();
  if (t) root.dataset.theme = t;
  else delete root.dataset.theme;
  // A chosen mode colours the browser's bar too, whatever the system's mode is.
  for (const meta of document.querySelectorAll('meta[name="theme-color"]')) {
    const own = /dark/.test(meta.media || '') ? BAR.dark : BAR.light;
    meta.content = t ? BAR[t] : own;
  }
}

/** The mode in effect now, whether chosen or the system's. */
export function isDark() {
  const t = savedTheme();
  if (t) return t === 'dark';
  return !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches);
}

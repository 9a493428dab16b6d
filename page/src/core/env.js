// Where the page runs, decided once at start.
//   DESK:   the record the desktop host injects as window.VQ_DESKTOP ({ token, version }), or null.
//   IN_APP: inside an app shell: the phone shell (a "file:" page on Android) or the desktop host.
// So `IN_APP && !DESK` is the phone shell and neither is an ordinary browser.

const injected = typeof window !== 'undefined' ? window.VQ_DESKTOP : undefined;

export const DESK = injected && typeof injected === 'object' ? injected : null;

export const IN_APP =
  !!DESK || (location.protocol === 'file:' && /android/i.test(navigator.userAgent || ''));

/** The phone shell's command bridge, found at call time because the shell may add it late. */
export const shellBridge = () => {
  const b = window.VQShell;
  return b && typeof b.cmd === 'function' ? b : null;
};

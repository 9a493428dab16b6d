// Where this copy of the page runs, in one line for the top of the connection log: the
// browser and its system, the phone app, or the desktop host's system. Pure: no DOM.

/** The browser and its major version from a user agent, e.g. "Chrome 126"; "a browser" when unknown. */
export function browserName(ua) {
  const s = String(ua || '');
  const rules = [
    [/Edg(?:e|A|iOS)?\/(\d+)/, 'Edge'],
    [/(?:OPR|Opera)\/(\d+)/, 'Opera'],
    [/SamsungBrowser\/(\d+)/, 'Samsung Internet'],
    [/(?:Firefox|FxiOS)\/(\d+)/, 'Firefox'],
    [/(?:Chrome|CriOS)\/(\d+)/, 'Chrome'],
    [/Version\/(\d+)[.\d]* (?:Mobile\/\S+ )?Safari\//, 'Safari'],
  ];
  for (const [re, name] of rules) {
    const m = re.exec(s);
    if (m) return name + ' ' + m[1];
  }
  return 'a browser';
}

/** The device's system from a user agent, e.g. "Android 14", "Windows", "iOS 17"; "" when unknown. */
export function systemName(ua) {
  const s = String(ua || '');
  let m;
  if ((m = /Android (\d+)/.exec(s))) return 'Android ' + m[1];
  if (/Android/.test(s)) return 'Android';
  if ((m = /(?:iPhone|iPad|iPod).*? OS (\d+)/.exec(s))) return 'iOS ' + m[1];
  if (/Windows/.test(s)) return 'Windows';
  if (/CrOS/.test(s)) return 'ChromeOS';
  if (/Mac OS X|Macintosh/.test(s)) return 'macOS';
  if (/Linux|X11/.test(s)) return 'Linux';
  return '';
}

/**
 * The system the desktop host runs on: "Windows" when its details say so, "Linux" for the
 * host's other build; without details, what the browser beside it reports.
 */
export function hostSystem(os, ua) {
  const s = String(os || '').trim();
  if (s) return /windows/i.test(s) ? 'Windows' : 'Linux';
  return /Windows/.test(String(ua || '')) ? 'Windows' : 'Linux';
}

/** The heading the tray app's own lines go under. */
export const trayHeading = (system) => '--- ' + system + ' tray app ---';

const joined = (...parts) => parts.filter((p) => p).join(' · ');

/**
 * The platform line. where: "desk" (details: the host's "ab" record), "shell" (the phone app)
 * or "browser".
 */
export function platformLine(where, ua, details = {}) {
  if (where === 'desk') {
    const os = String((details && details.os) || '').trim();
    const version = String((details && details.version) || '').trim();
    const system = hostSystem(os, ua);
    return joined(system, os && os !== system ? os : '', version ? 'app ' + version : '', browserName(ua));
  }
  if (where === 'shell') return joined('Phone app', systemName(ua), browserName(ua).replace(/^Chrome /, 'WebView '));
  return joined('Browser', browserName(ua), systemName(ua));
}

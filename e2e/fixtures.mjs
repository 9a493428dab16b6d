// What every end-to-end test starts from, in one place: the built page and a loopback server
// for it, real MQTT brokers (Aedes, mosquitto), Debian's Chromium, people (browser contexts
// with a name, chats and the brokers) and the real host. Each piece closes itself:
//
//   const fx = fixtures({ brokers: 1, media: true });     // at the top of a test file
//   test('…', async () => {
//     const ann = await fx.person({ me: ANN, chats: [TRIP] });
//     …
//     await ann.close();                                    // asserts the page never threw
//   });
//
// fixtures() registers before/after hooks on the suite it is called in: the server, brokers
// and browser start before its first test and close after its last; a person or host made
// during a test and left open closes when that test ends (a failing test leaves nobody
// behind for the next), one made in a before hook when the suite ends.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach } from 'node:test';
import { chromium } from 'playwright-core';
import { startBroker } from '../scripts/loopback-broker.mjs';
import { hostBin, startHost, startMosquitto } from '../host/test/harness/host-harness.mjs';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..');

// ---------------------------------------------------------------- the page

let builtPage = null;

/**
 * The page as one document. VQ_PAGE_HTML names a document the build already made (the
 * test command sets it to build/page.html); without it the page is built once per process.
 */
export function pageHtml() {
  if (builtPage) return builtPage;
  if (process.env.VQ_PAGE_HTML) return (builtPage = readFileSync(process.env.VQ_PAGE_HTML));
  const dir = mkdtempSync(join(tmpdir(), 'vq-page-'));
  try {
    const out = join(dir, 'page.html');
    execFileSync(process.execPath, [join(root, 'page/build.mjs'), '--out', out], { stdio: 'pipe' });
    builtPage = readFileSync(out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return builtPage;
}

/**
 * Serves the page on a free loopback port. `handle(req, res)` may answer a request first
 * (return true when it did); everything else gets the page.
 */
export async function servePage({ html = pageHtml(), handle } = {}) {
  const server = createServer(async (req, res) => {
    if (handle && (await handle(req, res))) return;
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(html);
  });
  const sockets = new Set();
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}/`;
  return {
    server,
    base,
    url: (path = '') => base + path.replace(/^\//, ''),
    close: () => {
      for (const s of sockets) s.destroy();
      return new Promise((r) => server.close(() => r()));
    },
  };
}

// ---------------------------------------------------------------- brokers

/**
 * Starts a broker of one implementation: "aedes" (node, in this process) or "mosquitto"
 * (Debian's, its own process). Each has `kind`, `url` (WebSocket, loopback), `restart()` (down
 * and up again on the same port, every session lost) and `close()`;
 * Aedes also has the broker itself and its client controls (dropClient, waitClient).
 */
export async function startBrokerOf(kind = 'aedes') {
  if (kind === 'aedes') return { kind, ...(await startBroker()) };
  if (kind === 'mosquitto') {
    const m = await startMosquitto();
    const restart = async () => {
      await m.kill();
      await m.start();
    };
    return { kind, mosquitto: m, url: m.urls.ws, port: m.ports.ws, restart, close: () => m.stop() };
  }
  throw new Error('no such broker implementation: ' + kind);
}

/** `spec`: a count of Aedes brokers, or a list of implementations. */
export function startBrokers(spec = 1) {
  const kinds = typeof spec === 'number' ? Array(spec).fill('aedes') : spec;
  return Promise.all(kinds.map((k) => startBrokerOf(k)));
}

// ---------------------------------------------------------------- the browser

export const FAKE_MEDIA = ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'];
// WebRTC between pages of this machine: loopback candidates allowed. A page hides its host
// addresses behind mDNS names (looked up by multicast, off loopback) unless it may use the
// camera or microphone, so people of an rtc suite get those permissions. (A --disable-features
// switch here would replace the one Playwright passes, not add to it.)
export const LOOPBACK_RTC = ['--allow-loopback-in-peer-connection'];
const RTC_PERMISSIONS = ['camera', 'microphone'];

/** Debian's Chromium, headless, with the machine's closed network kept quiet. */
export async function launchChromium(extraArgs = []) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', ...extraArgs,
    ],
  });
  // A browser that goes away during a test leaves only "has been closed" errors behind: say so.
  let closing = false;
  const close = browser.close.bind(browser);
  browser.close = (...a) => {
    closing = true;
    return close(...a);
  };
  browser.on('disconnected', () => closing || console.error('# Chromium went away by itself (a crash?)'));
  return browser;
}

// ---------------------------------------------------------------- people

/** Local storage that takes a returning user past the first-run questions. */
export const SETTLED = { 'vq.nameAsked': '1', 'vq.perm': '1', 'vq.permAsked': '1' };

/** A profile record as the page stores it. */
export const profile = (id, name, color = '#5fb84a', extra = {}) => ({ id, name, color, photo: null, ph: '', ...extra });

// Runs in the page before its bundle: the settings the test gives, the storage it seeds
// (once per context, or once per tab), and a record of every toast in order, as a
// short-lived one may be gone before a look at the screen finds it.
function preparePage({ globals, items, once }) {
  // frames of other sites (the in-app browser, error pages) may not touch this storage
  if (window !== window.top) return;
  Object.assign(window, globals);
  const guard = once === 'tab' ? sessionStorage : localStorage;
  if (items && !guard.getItem('test.seeded')) {
    guard.setItem('test.seeded', '1');
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
  }
  window.__toasts = [];
  new MutationObserver(() => {
    const t = document.getElementById('toast');
    if (t?.classList.contains('show') && t.textContent !== window.__toasts.at(-1)) window.__toasts.push(t.textContent);
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

const storedValue = (v) => (typeof v === 'string' ? v : JSON.stringify(v));

// Runs fn(room, arg) in the page against the room of the chat that began with `secret` (a
// chat that moved to a new secret keeps its first one as key0).
function inRoom([secret, src, arg]) {
  const chat = window.chats.find((c) => c.secret === secret || c.key0 === secret);
  const room = window.rooms.get(chat ? chat.secret : secret);
  return new Function('room', 'arg', 'return (' + src + ')(room, arg)')(room, arg);
}

/**
 * A person: a browser context of their own with the page open.
 *   base       the page's address;  hash: appended to it
 *   me         profile record (see profile());  chats: saved chat records, or their secrets
 *   items      more local storage (strings as they are, anything else as JSON)
 *   settled    add SETTLED to the storage (default true when `me` is given)
 *   once       "context" (default): storage is seeded once per context; "tab": once per page
 *   brokers    broker URLs for window.VQ_BROKERS;  ice: window.VQ_ICE;  globals: more window values
 *   context    options for browser.newContext (viewport, timezoneId, locale, …)
 *   permissions, geolocation   granted to the context
 *   init       more init scripts: [[fn, arg], …] run before the bundle, after the seeding
 *   clock      install Playwright's fake clock before the page loads: true, or the install
 *              options ({ time }) with `pauseAt` (ms) to hold time there until the test moves it
 *   online     wait until every chat's room is online (default: when there are chats and brokers)
 *   open       open the page now (default true)
 */
export async function newPerson(browser, opts) {
  const {
    base, hash = '', me, chats = [], items = {}, settled = !!me, once = 'context', brokers, ice, globals = {},
    context: contextOptions = {}, permissions, geolocation, init = [], clock, open = true, timeout = 20000,
  } = opts;
  const chatRecords = chats.map((c, i) => (typeof c === 'string' ? { secret: c, name: 'Chat ' + (i + 1), created: 1 } : c));
  const online = opts.online ?? (chatRecords.length > 0 && !!brokers?.length);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...contextOptions });
  if (permissions) await context.grantPermissions(permissions);
  if (geolocation) await context.setGeolocation(geolocation);
  const stored = {};
  if (me) stored['vq.me'] = me;
  if (chatRecords.length) stored['vq.chats'] = chatRecords;
  Object.assign(stored, settled ? SETTLED : {}, items);
  const seeded = Object.keys(stored).length
    ? Object.fromEntries(Object.entries(stored).filter(([, v]) => v !== undefined).map(([k, v]) => [k, storedValue(v)]))
    : null;
  const allGlobals = { ...globals };
  if (brokers?.length && !('VQ_BROKERS' in globals)) allGlobals.VQ_BROKERS = brokers;
  if (ice) allGlobals.VQ_ICE = ice;
  await context.addInitScript(preparePage, { globals: allGlobals, items: seeded, once });
  for (const [fn, arg] of init) await context.addInitScript(fn, arg);

  const waitOnline = async () => {
    if (online) for (const c of chatRecords) await p.waitRoom((r) => r?.status === 'online', undefined, { secret: c.secret, timeout });
  };
  const p = {
    id: me?.id,
    name: me?.name ?? 'page',
    context,
    page: null,
    errors: [],
    closed: false,
    /** Opens a page of this context (again): it finds what the last one left in storage. */
    async open(path = hash) {
      p.page = await context.newPage();
      p.page.on('pageerror', (e) => p.errors.push(e.message));
      if (clock) {
        const { pauseAt, ...install } = clock === true ? {} : clock;
        await p.page.clock.install(install);
        if (pauseAt !== undefined) await p.page.clock.pauseAt(pauseAt);
      }
      await p.page.goto(base + path);
      await waitOnline();
      return p.page;
    },
    /** Reloads the page (same tab, so it keeps its session storage) and waits as open() does. */
    async reload() {
      await p.page.reload();
      await waitOnline();
      return p.page;
    },
    /** Evaluates fn(room, arg) in the page against a chat's room (the first chat's by default). */
    room: (fn, arg, secret = chatRecords[0]?.secret) => p.page.evaluate(inRoom, [secret, fn.toString(), arg]),
    /** Waits until fn(room, arg) is true in the page; gives its value. */
    waitRoom: (fn, arg, { secret = chatRecords[0]?.secret, timeout: t = timeout } = {}) =>
      p.page.waitForFunction(inRoom, [secret, fn.toString(), arg], { timeout: t }),
    /** Waits until fn(arg) is true in the page. */
    waitIn: (fn, arg, t = timeout) => p.page.waitForFunction(fn, arg, { timeout: t }),
    /** Every toast shown on this page so far, in order. */
    toasts: () => p.page.evaluate(() => window.__toasts),
    /** Closes the context; asserts first that the page never threw. */
    async close({ check = true } = {}) {
      if (p.closed) return;
      p.closed = true;
      try {
        if (check) assert.deepEqual(p.errors, [], p.name + "'s page threw");
      } finally {
        await context.close().catch(() => {});
      }
    },
  };
  context.on('close', () => p.closed || console.error(`# ${p.name}'s browser context closed without its close()`));
  if (open) await p.open();
  return p;
}

/**
 * Polls fn(arg) in the page from here until it gives a truthy value, which it returns. For
 * pages on a held fake clock, where a wait inside the page would stand still too.
 */
export async function untilIn(page, fn, arg, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + fn);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// ---------------------------------------------------------------- a suite's fixtures

/**
 * The fixtures of the suite it is called in (a file, or a describe block).
 *   page      serve the page (default true); pageOptions: options for servePage
 *   brokers   what startBrokers takes (default none)
 *   browser   start Chromium (default true); args: its extra flags; media: fake camera and
 *             microphone; rtc: WebRTC over loopback
 * The returned record fills in before the first test: base, url(path), server, brokers, urls
 * (the brokers' URLs), browser. Its person(opts) and host(opts) make people and hosts that
 * close by themselves; `track(closeable)` adds anything else with a close().
 */
export function fixtures({ page = true, pageOptions, brokers = 0, browser = true, args = [], media = false, rtc = false } = {}) {
  const fx = { base: null, server: null, brokers: [], urls: [], browser: null };
  // Hooks of one level may start side by side: a person made in another before hook waits here.
  let started;
  fx.ready = new Promise((resolve, reject) => (started = { resolve, reject }));
  fx.ready.catch(() => {});
  const suiteLevel = [];
  let testLevel = null;
  const track = (thing) => {
    (testLevel ?? suiteLevel).push(thing);
    return thing;
  };
  const closeAll = async (list) => {
    const errors = [];
    for (const thing of list.splice(0).reverse()) {
      try {
        await thing.close({ check: false });
      } catch (e) {
        errors.push(e);
      }
    }
    if (errors.length) throw errors[0];
  };

  before(async () => {
    try {
      const [server, running, chromium] = await Promise.all([
        page ? servePage(pageOptions) : null,
        startBrokers(brokers),
        browser ? launchChromium([...(media ? FAKE_MEDIA : []), ...(rtc ? LOOPBACK_RTC : []), ...args]) : null,
      ]);
      fx.server = server;
      fx.base = server?.base ?? null;
      fx.url = server?.url;
      fx.brokers = running;
      fx.urls = running.map((b) => b.url);
      fx.browser = chromium;
      started.resolve();
    } catch (e) {
      started.reject(e);
      throw e;
    }
  });
  beforeEach(() => {
    testLevel = [];
  });
  afterEach(async () => {
    const list = testLevel;
    testLevel = null;
    await closeAll(list);
  });
  after(async () => {
    await closeAll(suiteLevel);
    await fx.browser?.close();
    await Promise.all(fx.brokers.map((b) => b.close()));
    await fx.server?.close();
  });

  fx.track = track;
  /** A person on this suite's page and brokers; see newPerson for the options. */
  fx.person = async (opts = {}) => {
    await fx.ready;
    const pending = { close: async () => {} };
    track(pending);
    const p = await newPerson(fx.browser, { base: fx.base, brokers: fx.urls, ...(rtc ? { permissions: RTC_PERMISSIONS } : {}), ...opts, open: false });
    pending.close = (o) => p.close(o);
    if (opts.open !== false) await p.open();
    return p;
  };
  /**
   * The real host (the harness's startHost) on this suite's brokers by default, with the page
   * it serves pointed at them too. Quits when its test or suite ends; `quit()` gives the exit code.
   */
  fx.host = async (opts = {}) => {
    await fx.ready;
    assert.ok(opts.command || existsSync(hostBin), `the host binary is missing: ${hostBin} (build it, or set VQ_BUILD_DIR)`);
    const urls = opts.brokers ?? fx.urls;
    const inject = `<script>window.VQ_BROKERS=${JSON.stringify(urls)}</script>` + (opts.inject ?? '');
    const h = await startHost({ ...opts, brokers: urls, env: { VQ_TEST_INJECT: inject, ...opts.env } });
    track({
      close: async () => {
        await h.quit();
        if (!opts.dir && !opts.keepDir) rmSync(h.dir, { recursive: true, force: true });
      },
    });
    return h;
  };
  /** The page as a file of its own (for file:// and download cases); removed when the suite ends. */
  fx.pageFile = async () => {
    await fx.ready;
    const dir = mkdtempSync(join(tmpdir(), 'vq-page-file-'));
    const file = join(dir, 'page.html');
    writeFileSync(file, pageHtml());
    suiteLevel.push({ close: () => rmSync(dir, { recursive: true, force: true }) });
    return file;
  };
  return fx;
}

// How the sweep goes through one screen: at each size, a browser context (kept for screen
// after screen, its storage cleared between them), the screen reached once to list its
// controls, then every control pressed on a fresh load brought back to that screen, the way a
// user presses it (a tap on a phone, a click on a desktop), and the page watched for any sign
// of life. A control with the same label and place at both sizes, on a screen whose markup is
// the same at both, is one element with one handler: it is pressed at one of the two sizes
// only, and the two sizes press side by side.
import '../../page/test/helpers/page-in-node.mjs';
import { Room } from '../../page/src/relay/room.js';
import { device, realClock, waitFor } from '../../page/test/helpers/devices.mjs';
import { installSweep } from './in-page.mjs';
import { ANN, SKIPS, seedItems } from './screens.mjs';

export const POLL_MS = 1500; // how long a control has to show a sign of life
const SETTLE_MS = 4000; // how long a screen may take to come to rest by itself
const STEP_MS = 10000; // how long one step on the way to a screen may take
const TRIES = 3; // ways to a screen taken before it counts as not reachable

const KEYS = ['markup', 'fields', 'scroll', 'storage', 'title', 'address'];
const sleep = (ms) => new Promise((r) => setTimeout(r, Math.max(0, ms)));
const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const firstLine = (e) => e.message.split('\n')[0];

const moved = (a, b) => KEYS.find((k) => a[k] !== b[k]) || '';

// What changed between two states of the page, in a word; '' when nothing did.
function change(before, now) {
  if (moved(before, now)) return moved(before, now);
  if (now.effects.length > before.effects.length) return now.effects[before.effects.length];
  if (now.focus) return 'focus';
  return '';
}

const pageState = (page, mask) => page.evaluate((m) => window.__sweep.state(m), mask || []);

// Time spent, summed over all lanes, by what it went on: the report says where a run's time goes.
function spend(report, what, since) {
  report.spent[what] = (report.spent[what] || 0) + (Date.now() - since);
}

/**
 * The sweep on a suite's fixtures (fx: its page, brokers and browser); `globals()` gives what
 * is set on every page. Gives lane(): a sweepScreen(screen, places, report) with browser
 * contexts of its own, for one screen after another.
 */
export function sweeper(fx, globals = () => ({})) {
  // A browser context at one size, with the page's outside effects noted.
  async function sizeTab(size) {
    const person = await fx.person({
      context: { ...size.context, reducedMotion: 'reduce', acceptDownloads: true },
      globals: globals(),
      open: false,
    });
    const tab = { person, size, page: null, outside: [], errors: [] };
    tab.fresh = async () => {
      if (tab.page && !tab.page.isClosed()) return tab.page;
      const page = await person.context.newPage();
      const note = (what) => tab.outside.push(what);
      page.on('popup', (p) => {
        note('popup');
        p.close().catch(() => {});
      });
      page.on('download', (d) => {
        note('download');
        d.cancel().catch(() => {});
      });
      page.on('filechooser', () => note('file chooser'));
      page.on('dialog', (d) => {
        note('JS dialog');
        d.dismiss().catch(() => {});
      });
      page.on('request', (r) => note('request ' + r.url().slice(0, 80)));
      page.on('websocket', () => note('websocket'));
      page.on('framenavigated', (f) => f === page.mainFrame() && note('navigation'));
      page.on('close', () => note('page closed'));
      page.on('pageerror', (e) => tab.errors.push(e.message));
      tab.page = page;
      return page;
    };
    // Off the page, with everything the last screen stored (its files too) gone.
    tab.empty = async () => {
      const page = await tab.fresh();
      await page.goto('about:blank');
      const cdp = await person.context.newCDPSession(page);
      await cdp.send('Storage.clearDataForOrigin', { origin: new URL(fx.base).origin, storageTypes: 'all' });
      await cdp.detach();
    };
    return tab;
  }

  // A screen at one size: a tab, and the screen's own chat seeded on every load of it.
  async function visit(tab, screen, secret) {
    await tab.empty();
    const seeding = await tab.person.context.addInitScript(installSweep, { items: seedItems(secret) });
    return { tab, screen, size: tab.size, secret, seeding, at: `${tab.size.name} · ${screen.name}`, calm: 0, presses: [] };
  }

  // Ann in the chat, as the page's own room engine in node: a call needs someone to ring.
  async function annJoins(secret) {
    const ann = device('Ann', { clock: realClock, brokers: fx.urls });
    Object.assign(ann.me, ANN);
    const room = new Room({ secret, name: 'Trip', created: 0 }, ann.env);
    await waitFor(() => room.status === 'online', 'Ann online', 15000);
    return room;
  }

  /** A fresh load brought to the screen; gives when the screen was up. */
  async function arrive(v, report) {
    // a busy machine now and then loses a step on the way: then the way is taken again
    for (let tries = 1; ; tries++) {
      const since = Date.now();
      try {
        return await arriveOnce(v, report);
      } catch (e) {
        spend(report, 'ways to a screen that failed', since);
        if (tries === TRIES) throw e;
      }
    }
  }

  async function arriveOnce({ tab, screen, size, secret, ann }, report) {
    let since = Date.now();
    const page = await tab.fresh();
    await page.goto(fx.base, { waitUntil: 'commit' });
    const wait = { timeout: 15000, polling: 50 };
    await page.waitForFunction((s) => window.rooms?.get(s)?.status === 'online', secret, wait);
    if (ann) await page.waitForFunction(([s, id]) => window.rooms.get(s).members.get(id)?.online, [secret, ANN.id], wait);
    spend(report, 'loading the page until its chat is online', since);
    since = Date.now();
    await screen.open({ page, size, secret, press: (locator) => pressOn(page, size, locator) });
    // up once its dialog has its title, or what it shows is there
    if (screen.title) {
      const title = new RegExp('^' + escapeRe(screen.title) + '$');
      await page.locator('#modal:not([hidden]) .card-head h2').filter({ hasText: title }).waitFor({ timeout: STEP_MS });
    } else if (screen.ready || screen.scope) {
      await page.locator(screen.ready || screen.scope).first().waitFor({ timeout: STEP_MS });
    }
    spend(report, 'reaching the screen from there', since);
    return Date.now();
  }

  /**
   * How long after it was opened the screen went on changing by itself (a save on a timer, a
   * late redraw): watched until it stayed still for as long as a press is watched. Presses
   * wait that long, so no such change is taken for a sign of life.
   */
  async function calmAfter({ tab, screen }, openedAt) {
    const look = () => pageState(tab.page, screen.mask);
    let last = await look();
    let changed = openedAt;
    tab.outside.length = 0;
    while (Date.now() - changed < POLL_MS) {
      if (Date.now() - openedAt > SETTLE_MS) {
        // named, so a failure says what went on changing
        const what = tab.outside[0] || moved(last, await look()) || 'now and then';
        throw new Error(`it keeps changing by itself (${what})`);
      }
      await sleep(100);
      const now = await look();
      if (change(last, now) || tab.outside.length) {
        changed = Date.now();
        last = now;
        tab.outside.length = 0;
      }
    }
    return changed - openedAt;
  }

  // Waits until two looks in a row find the page the same; gives its state.
  async function settle(page, mask) {
    const end = Date.now() + SETTLE_MS;
    let last = await pageState(page, mask);
    for (;;) {
      await sleep(80);
      const now = await pageState(page, mask);
      if (!moved(last, now)) return now;
      if (Date.now() > end) throw new Error('it keeps changing by itself (' + moved(last, now) + ')');
      last = now;
    }
  }

  // Finds the control again (the screen may still be building) and gives the point to press,
  // once it has stopped moving; one that will not is pressed where it is.
  async function aim(page, control) {
    const args = [control.path, control.label];
    try {
      const found = await page.waitForFunction(([p, l]) => {
        const r = window.__sweep.aim(p, l, true);
        return r.error ? false : r;
      }, args, { timeout: 3000, polling: 50 });
      return await found.jsonValue();
    } catch {
      return page.evaluate(([p, l]) => window.__sweep.aim(p, l, false), args);
    }
  }

  // Presses the control and watches for a sign of life: gives what changed ('' for nothing).
  async function pressAndWatch({ tab, screen }, control, report) {
    const page = tab.page;
    const since = Date.now();
    let point = await aim(page, control);
    if (point.error) return { error: point.error };
    let before = await settle(page, screen.mask);
    // aimed again once the screen is still (it may have moved while it was being built),
    // until no scrolling was needed to reach the control
    for (let tries = 0; ; tries++) {
      point = await aim(page, control);
      if (point.error) return { error: point.error };
      if (!point.scrolled || tries === 2) break;
      before = await settle(page, screen.mask);
    }
    await page.evaluate(() => window.__sweep.mark());
    tab.outside.length = 0;
    const errorsBefore = tab.errors.length;
    spend(report, 'aiming at the control on a still screen', since);
    const pressed = Date.now();
    await pressAt(page, tab.size, point).catch(() => {});
    // the watch ends at the first sign: only a dead control is watched for all of POLL_MS
    const end = Date.now() + POLL_MS;
    let sign = '';
    for (;;) {
      if (tab.outside.length) sign = tab.outside[0];
      else {
        try {
          sign = change(before, await pageState(page, screen.mask));
        } catch {
          sign = 'the page went away';
        }
      }
      if (sign || Date.now() > end) break;
      await sleep(50);
    }
    spend(report, sign ? 'pressing and watching, live controls' : 'pressing and watching, presses that showed nothing', pressed);
    return { sign, errors: tab.errors.slice(errorsBefore) };
  }

  // The screen reached on its first load: its controls, and its markup in short.
  async function reach(v, report) {
    const { tab, screen } = v;
    try {
      if (screen.withAnn) v.ann = await annJoins(v.secret);
      const openedAt = await arrive(v, report);
      const calming = Date.now();
      v.calm = await calmAfter(v, openedAt);
      spend(report, 'watching a screen for changes it makes by itself', calming);
      const found = await tab.page.evaluate(
        ([s, a, m]) => ({ controls: window.__sweep.collect(s, a), shape: window.__sweep.shape(s, m) }),
        [screen.scope || null, screen.alike || null, screen.mask || []],
      );
      Object.assign(v, found, { still: true });
    } catch (e) {
      report.problems.push(`${v.at}: could not be opened (${firstLine(e)})`);
      v.failed = true;
    }
  }

  // The controls to press at this size: all but the skipped, each reason in the report.
  function toPress({ at, screen, controls }, report) {
    if (!controls.length) report.problems.push(`${at}: no controls found`);
    // of a group of alike controls (one handler for all), the first and the last are pressed
    const groups = new Map();
    for (const c of controls) if (c.alike && !c.chosen) groups.set(c.alike, [...(groups.get(c.alike) || []), c]);
    const left = [...groups.values()].flatMap((g) => g.slice(1, -1));
    if (left.length) report.skipped.push({ where: `${at} · ${left.length} "${screen.alike}"`, why: 'they share one handler with the others of their group, whose first and last are pressed' });
    return controls.filter((control) => {
      if (left.includes(control)) return false;
      const skip = control.chosen ? { why: 'already the chosen option; pressing it again rightly keeps the choice' } : skipFor(screen, control);
      if (skip) report.skipped.push({ where: `${at} · "${control.label}"`, why: skip.why });
      return !skip;
    });
  }

  // A control found at both sizes of the same markup goes to the size with fewer presses so far.
  function share([a, b]) {
    const key = (c) => c.path + '\u0001' + c.label;
    const inB = new Map(b.presses.map((c) => [key(c), c]));
    const both = a.presses.filter((c) => inB.has(key(c)));
    const load = [a.presses.length - both.length, b.presses.length - both.length];
    const drop = [new Set(), new Set()];
    for (const c of both) {
      const to = load[0] <= load[1] ? 0 : 1;
      load[to]++;
      drop[1 - to].add(key(c));
      (to === 0 ? c : inB.get(key(c))).both = true;
    }
    a.presses = a.presses.filter((c) => !drop[0].has(key(c)));
    b.presses = b.presses.filter((c) => !drop[1].has(key(c)));
  }

  // Presses every control of the list, each on a fresh load brought back to the screen.
  async function pressAll(v, report) {
    const { screen, size } = v;
    const started = Date.now();
    let pressed = 0;
    let both = 0;
    for (const control of v.presses) {
      const where = `${v.at}${control.both ? ' (for both sizes)' : ''} · "${control.label}" (${control.readable})`;
      // a control that showed nothing gets a second chance on another fresh load: on a busy
      // machine a tap now and then comes to nothing; a dead control stays dead
      let got;
      for (let round = 0; round < 2 && !(got && (got.sign || got.error)); round++) {
        let step = 'the screen could not be opened again';
        try {
          // the first press goes to the load the controls were listed on, which has been
          // watched until it stayed still; every other to a fresh one
          if (!v.still) {
            const openedAt = await arrive(v, report);
            const waiting = Date.now();
            // a screen that changed by itself on its first load is watched until still again:
            // on a busy machine its timer may fire later than it did then, inside the press's
            // watch, and a dead control would be taken for a live one
            if (v.calm > 0) await calmAfter(v, openedAt);
            spend(report, 'waiting out changes a screen makes by itself', waiting);
          }
          v.still = false;
          step = 'the press failed';
          got = await pressAndWatch(v, control, report);
        } catch (e) {
          got = { problem: `${step} (${firstLine(e)})` };
          break;
        }
      }
      if (got.problem) {
        report.problems.push(`${where}: ${got.problem}`);
        continue;
      }
      pressed++;
      if (control.both) both++;
      if (got.error) report.dead.push(`${where}: ${got.error}`);
      else if (!got.sign) report.dead.push(`${where}: nothing changed`);
      else report.live.push({ where, label: control.label, sign: got.sign, size: size.name, both: !!control.both });
      for (const e of got.errors || []) report.problems.push(`${where}: the page threw "${e}"`);
    }
    report.counts.push({ size: size.name, screen: screen.name, pressed, both, ms: Date.now() - started });
  }

  /**
   * Sweeps one screen at the sizes given (places: [{ size, secret }], one chat each) into the
   * report: `counts` (controls pressed), `live` (with the sign each gave), `dead`, `skipped`
   * ({ where, why }), `problems` and `spent` (time by what it went on).
   */
  async function sweepScreen(tabAt, screen, places, report) {
    const visits = await Promise.all(places.map(async ({ size, secret }) => visit(await tabAt(size), screen, secret)));
    try {
      await Promise.all(visits.map((v) => reach(v, report)));
      const open = visits.filter((v) => !v.failed);
      for (const v of open) v.presses = toPress(v, report);
      if (open.length === 2 && open[0].shape === open[1].shape) share(open);
      await Promise.all(open.map((v) => pressAll(v, report)));
    } finally {
      for (const v of visits) {
        v.ann?.stop();
        await v.seeding.dispose();
        // what the screen left running (a call, the camera) stops here, not with the next screen
        await v.tab.page?.goto('about:blank').catch(() => {});
      }
    }
  }

  /** A lane: a browser context for each size, for one screen after another. */
  return function lane() {
    const tabs = new Map();
    const tabAt = (size) => {
      if (!tabs.has(size.key)) tabs.set(size.key, sizeTab(size));
      return tabs.get(size.key);
    };
    return (screen, places, report) => sweepScreen(tabAt, screen, places, report);
  };
}

const skipFor = (screen, control) =>
  SKIPS.find((s) =>
    (!s.screen || s.screen === screen.name) && s.except !== screen.name && (!s.cls || control.classes.includes(s.cls)) &&
    (s.label instanceof RegExp ? s.label.test(control.label) : s.label === control.label));

/**
 * A click on a desktop, a tap on a phone. A tap that a busy machine stretched into a long press
 * makes no click at all: then the finger taps again, and at last the point is clicked, which
 * is what a tap comes to.
 */
async function pressAt(page, size, point) {
  if (!size.touch) return page.mouse.click(point.x, point.y);
  for (let tries = 0; tries < 3; tries++) {
    const before = await page.evaluate(() => window.__sweep.clicks());
    if (tries < 2) await page.touchscreen.tap(point.x, point.y);
    else await page.mouse.click(point.x, point.y);
    try {
      await page.waitForFunction((n) => window.__sweep.clicks() > n, before, { timeout: 1000, polling: 50 });
      return;
    } catch (e) {
      // pressed again only when no click came of it, not when the page went away with it
      if (page.isClosed() || !/Timeout/.test(e.message)) return;
    }
  }
}

/**
 * A press on what the locator finds, the way the sweep presses, at a point where it lands on
 * the control itself, once the control stays where it is (a menu is placed, a sheet slid in).
 */
async function pressOn(page, size, locator) {
  const end = Date.now() + STEP_MS;
  let last = null;
  for (;;) {
    const el = await locator.elementHandle({ timeout: Math.max(1, end - Date.now()) });
    const point = await el.evaluate((e) => window.__sweep.pointFor(e));
    if (point && last && point.x === last.x && point.y === last.y) return pressAt(page, size, point);
    last = point;
    if (Date.now() > end) throw new Error('cannot press ' + locator);
    await sleep(40);
  }
}

// How the sweep goes through one screen at one size: a browser context of its own, a fresh
// load for every control, the screen opened again, the control pressed the way a user presses
// it (a tap on a phone, a click on a desktop), and the page watched for any sign of life.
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

const moved = (a, b) => KEYS.find((k) => a[k] !== b[k]) || '';

// What changed between two states of the page, in a word; '' when nothing did.
function change(before, now) {
  if (moved(before, now)) return moved(before, now);
  if (now.effects.length > before.effects.length) return now.effects[before.effects.length];
  if (now.focus) return 'focus';
  return '';
}

const pageState = (page, mask) => page.evaluate((m) => window.__sweep.state(m), mask || []);

/** The sweep for one browser, broker and served page: gives sweepScreen(size, screen, secret, report). */
export function sweeper({ browser, broker, base }) {
  const tiles = Object.fromEntries(
    ['osm', 'hot', 'topo', 'sat'].map((k) => [k, { name: k, url: base + 'tiles/' + k + '/{z}/{x}/{y}.png', max: 19, attr: 'test tiles' }]),
  );

  // One browser context for one screen at one size, with the page's outside effects noted.
  async function screenTab(size, secret) {
    const context = await browser.newContext({ ...size.context, reducedMotion: 'reduce', acceptDownloads: true });
    await context.addInitScript(installSweep, { brokers: [broker.url], tiles, items: seedItems(secret) });
    const tab = { context, secret, page: null, outside: [], errors: [], calm: 0 };
    tab.fresh = async () => {
      if (tab.page && !tab.page.isClosed()) return tab.page;
      const page = await context.newPage();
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
    return tab;
  }

  // Ann in the chat, as the page's own room engine in node: a call needs someone to ring.
  async function annJoins(secret) {
    const ann = device('Ann', { clock: realClock, brokers: [broker.url] });
    Object.assign(ann.me, ANN);
    const room = new Room({ secret, name: 'Trip', created: 0 }, ann.env);
    await waitFor(() => room.status === 'online', 'Ann online', 15000);
    return room;
  }

  /** A fresh load brought to the screen; gives when the screen was up. */
  async function arrive(tab, size, screen) {
    // a busy machine now and then loses a step on the way: then the way is taken again
    for (let tries = 1; ; tries++) {
      try {
        return await arriveOnce(tab, size, screen);
      } catch (e) {
        if (tries === TRIES) throw e;
      }
    }
  }

  async function arriveOnce(tab, size, screen) {
    const page = await tab.fresh();
    await page.goto(base, { waitUntil: 'commit' });
    const wait = { timeout: 15000, polling: 50 };
    await page.waitForFunction((s) => window.rooms?.get(s)?.status === 'online', tab.secret, wait);
    if (tab.ann) await page.waitForFunction(([s, id]) => window.rooms.get(s).members.get(id)?.online, [tab.secret, ANN.id], wait);
    await screen.open({ page, size, secret: tab.secret, press: (locator) => pressOn(page, size, locator) });
    // up once its dialog has its title, or what it shows is there
    if (screen.title) {
      const title = new RegExp('^' + escapeRe(screen.title) + '$');
      await page.locator('#modal:not([hidden]) .card-head h2').filter({ hasText: title }).waitFor({ timeout: STEP_MS });
    } else if (screen.ready || screen.scope) {
      await page.locator(screen.ready || screen.scope).first().waitFor({ timeout: STEP_MS });
    }
    return Date.now();
  }

  /**
   * How long after it was opened the screen went on changing by itself (a save on a timer, a
   * late redraw): watched until it stayed still for as long as a press is watched. Presses
   * wait that long, so no such change is taken for a sign of life.
   */
  async function calmAfter(tab, mask, openedAt) {
    let last = await pageState(tab.page, mask);
    let changed = openedAt;
    tab.outside.length = 0;
    while (Date.now() - changed < POLL_MS) {
      if (Date.now() - openedAt > SETTLE_MS) throw new Error('it keeps changing by itself');
      await sleep(100);
      const now = await pageState(tab.page, mask);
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

  // Finds the control again (the screen may still be building) and gives the point to press.
  async function aim(page, control) {
    const args = [control.path, control.label];
    try {
      const found = await page.waitForFunction(([p, l]) => {
        const r = window.__sweep.aim(p, l);
        return r.error ? false : r;
      }, args, { timeout: 3000, polling: 50 });
      return await found.jsonValue();
    } catch {
      return page.evaluate(([p, l]) => window.__sweep.aim(p, l), args);
    }
  }

  // Presses the control and watches for a sign of life: gives what changed ('' for nothing).
  async function pressAndWatch(tab, size, screen, control) {
    const page = tab.page;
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
    await pressAt(page, size, point).catch(() => {});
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
    return { sign, errors: tab.errors.slice(errorsBefore) };
  }

  /**
   * Sweeps one screen at one size into the report: `counts` (controls pressed), `live` (with
   * the sign each gave), `dead`, `skipped` ({ where, why }) and `problems`.
   */
  async function sweepScreen(size, screen, secret, report) {
    const tab = await screenTab(size, secret);
    const at = `${size.name} · ${screen.name}`;
    try {
      let controls;
      try {
        if (screen.withAnn) tab.ann = await annJoins(secret);
        const openedAt = await arrive(tab, size, screen);
        tab.calm = await calmAfter(tab, screen.mask, openedAt);
        controls = await tab.page.evaluate(([s, a]) => window.__sweep.collect(s, a), [screen.scope || null, screen.alike || null]);
      } catch (e) {
        report.problems.push(`${at}: could not be opened (${e.message.split('\n')[0]})`);
        return;
      }
      if (!controls.length) report.problems.push(`${at}: no controls found`);
      // of a group of alike controls (one handler for all), the first and the last are pressed
      const groups = new Map();
      for (const c of controls) if (c.alike && !c.chosen) groups.set(c.alike, [...(groups.get(c.alike) || []), c]);
      const left = [...groups.values()].flatMap((g) => g.slice(1, -1));
      if (left.length) report.skipped.push({ where: `${at} · ${left.length} "${screen.alike}"`, why: 'they share one handler with the others of their group, whose first and last are pressed' });
      let pressed = 0;
      for (const control of controls) {
        if (left.includes(control)) continue;
        const where = `${at} · "${control.label}" (${control.readable})`;
        const skip = control.chosen ? { why: 'already the chosen option; pressing it again rightly keeps the choice' } : skipFor(screen, control);
        if (skip) {
          report.skipped.push({ where: `${at} · "${control.label}"`, why: skip.why });
          continue;
        }
        // a control that showed nothing gets a second chance on another fresh load: on a busy
        // machine a tap now and then comes to nothing; a dead control stays dead
        let got;
        for (let round = 0; round < 2 && !(got && (got.sign || got.error)); round++) {
          let step = 'the screen could not be opened again';
          try {
            const openedAt = await arrive(tab, size, screen);
            await sleep(openedAt + tab.calm - Date.now());
            step = 'the press failed';
            got = await pressAndWatch(tab, size, screen, control);
          } catch (e) {
            got = { problem: `${step} (${e.message.split('\n')[0]})` };
            break;
          }
        }
        if (got.problem) {
          report.problems.push(`${where}: ${got.problem}`);
          continue;
        }
        pressed++;
        if (got.error) report.dead.push(`${where}: ${got.error}`);
        else if (!got.sign) report.dead.push(`${where}: nothing changed`);
        else report.live.push({ where, label: control.label, sign: got.sign });
        for (const e of got.errors || []) report.problems.push(`${where}: the page threw "${e}"`);
      }
      report.counts.push({ size: size.name, screen: screen.name, pressed });
    } finally {
      tab.ann?.stop();
      await tab.context.close();
    }
  }

  return sweepScreen;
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
 * the control itself, once the control stays where it is (a menu is placed, a sheet slides in).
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

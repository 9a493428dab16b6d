// No dead controls. For every screen of the page, at a phone size and a desktop size, the
// sweep lists the buttons, menu items, tabs and options a user can see and reach there, then
// presses each one on a freshly loaded page brought back to that screen, and looks for any
// sign of life: the markup, a field's value, local storage, the focus, a scroll position, the
// title or the address changing, or an outside effect (a popup, a download, a file chooser, a
// JS dialog, the camera or microphone asked for, the clipboard written, a request). A control
// that shows none within 1.5 s is reported with its screen, size, label and CSS path, all of
// them together at the end. Real pieces: the built page in headless Chromium with a fake
// camera and microphone, one Aedes broker, the page served over loopback http.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBroker } from '../page/test/helpers/aedes-broker.mjs';
import { FAKE_MEDIA, buildPage, launchChromium } from './helpers/browser.mjs';
import { SCREENS, SIZES, secretFor } from './sweep/screens.mjs';
import { sweeper } from './sweep/driver.mjs';

const LANES = 3; // screens swept side by side: most of the time goes to waiting for the page
// one small picture for every map tile, as the network is closed here
const TILE = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

let dir, server, broker, browser, sweepScreen;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'vq-sweep-'));
  const html = buildPage(dir);
  server = createServer((req, res) => {
    if (req.url.startsWith('/tiles/')) res.writeHead(200, { 'content-type': 'image/png' }).end(TILE);
    else res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(html);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  broker = await startBroker();
  browser = await launchChromium(FAKE_MEDIA);
  sweepScreen = sweeper({ browser, broker, base: `http://127.0.0.1:${server.address().port}/` });
});

after(async () => {
  await browser?.close();
  await broker?.close();
  server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const newReport = () => ({ counts: [], live: [], dead: [], skipped: [], problems: [] });

test('the sweep tells a dead control from a live one, and a change the page makes by itself from a sign of life', async () => {
  // a made-up screen: one inert button, two live ones, one hidden, one covered, and a save
  // the page makes by itself 700 ms after the screen opened
  const screen = {
    name: 'self-check',
    scope: '#selfCheck',
    open: (ui) => ui.page.evaluate(() => {
      const box = document.createElement('div');
      box.id = 'selfCheck';
      box.style.cssText = 'position:fixed;inset:0;z-index:9999;background:#fff;padding:40px;display:flex;flex-direction:column;align-items:flex-start;gap:12px';
      const button = (text, onclick) => {
        const b = document.createElement('button');
        b.textContent = text;
        if (onclick) b.onclick = onclick;
        box.append(b);
        return b;
      };
      button('Inert');
      button('Marks itself', (e) => e.currentTarget.classList.add('on'));
      button('Copies', () => navigator.clipboard.writeText('x').catch(() => {}));
      button('Hidden', () => {}).hidden = true;
      const under = button('Covered', () => {});
      const lid = document.createElement('div');
      lid.style.cssText = 'position:fixed;inset:0;z-index:10000;pointer-events:auto';
      document.body.append(box, lid);
      lid.style.top = under.getBoundingClientRect().top - 2 + 'px';
      setTimeout(() => localStorage.setItem('vq.selfCheck', '1'), 700);
    }),
  };
  const report = newReport();
  await sweepScreen(SIZES[1], screen, secretFor(9, 0), report);
  assert.deepEqual(report.problems, []);
  assert.deepEqual(report.counts.map((c) => c.pressed), [3], 'the hidden and the covered button are not pressed');
  assert.equal(report.dead.length, 1);
  assert.match(report.dead[0], /"Inert" \(#selfCheck > button\): nothing changed/);
  assert.deepEqual(report.live.map((l) => [l.label, l.sign]), [['Marks itself', 'markup'], ['Copies', 'clipboard write']]);
});

test('every visible control on every screen does something', { timeout: 30 * 60000 }, async (t) => {
  const report = newReport();
  const started = Date.now();
  // every screen at every size is a job of its own; a few run side by side
  const jobs = [];
  // SWEEP_ONLY=<part of a screen's name> sweeps just those screens, when looking into one
  const only = process.env.SWEEP_ONLY;
  for (const [j, screen] of SCREENS.entries()) {
    if (only && !screen.name.includes(only)) continue;
    for (const [i, size] of SIZES.entries()) {
      if (!screen.only || screen.only === size.key) jobs.push({ size, screen, secret: secretFor(i, j) });
      else report.skipped.push({ where: `${size.name} · ${screen.name} (the whole screen)`, why: screen.onlyWhy });
    }
  }
  const queue = jobs.slice();
  await Promise.all(Array.from({ length: LANES }, async () => {
    for (let job = queue.shift(); job; job = queue.shift()) await sweepScreen(job.size, job.screen, job.secret, report);
  }));

  // the report: presses per screen and size, the skip list (one line per reason), the time
  const order = (c) => SCREENS.findIndex((s) => s.name === c.screen) * SIZES.length + SIZES.findIndex((s) => s.name === c.size);
  for (const c of report.counts.sort((a, b) => order(a) - order(b))) t.diagnostic(`${c.size} · ${c.screen}: ${c.pressed} pressed`);
  for (const size of SIZES) {
    const mine = report.counts.filter((c) => c.size === size.name);
    t.diagnostic(`${size.name}: ${mine.length} screens, ${mine.reduce((n, c) => n + c.pressed, 0)} controls pressed`);
  }
  const reasons = new Map();
  for (const s of report.skipped) reasons.set(s.why, [...(reasons.get(s.why) || []), s.where]);
  for (const [why, where] of reasons) t.diagnostic(`skipped ${where.length}, because ${why}: ${where.join('; ')}`);
  t.diagnostic(`run time ${Math.round((Date.now() - started) / 1000)} s`);
  assert.deepEqual([...report.problems, ...report.dead], [], 'dead controls and problems');
});

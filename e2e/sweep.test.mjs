// No dead controls. For every screen of the page, at a phone size and a desktop size, the
// sweep lists the buttons, menu items, tabs and options a user can see and reach there, then
// presses each one on a freshly loaded page brought back to that screen, and looks for any
// sign of life: the markup, a field's value, local storage, the focus, a scroll position, the
// title or the address changing, or an outside effect (a popup, a download, a file chooser, a
// JS dialog, the camera or microphone asked for, the clipboard written, a request). A control
// that shows none within 1.5 s is reported with its screen, size, label and CSS path, all of
// them together at the end. A control with the same label and place at both sizes of a
// screen whose markup is the same at both is pressed at one size only. The report ends with
// where the run's time went. Real pieces: the built page in headless Chromium with a fake
// camera and microphone, one Aedes broker, the page served over loopback http.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fixtures } from './fixtures.mjs';
import { SCREENS, SIZES, secretFor } from './sweep/screens.mjs';
import { sweeper } from './sweep/driver.mjs';

const LANES = 3; // screens swept side by side, each at both sizes at once (a fourth gains nothing on two cores)
// one small picture for every map tile, as the network is closed here
const TILE = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
// the QR reader the page loads where the browser has none (the published file, which its
// digest check accepts), served here as the desktop host serves it
const JSQR = readFileSync(createRequire(import.meta.url).resolve('jsqr/dist/jsQR.js'));

function handle(req, res) {
  if (req.url.startsWith('/tiles/')) res.writeHead(200, { 'content-type': 'image/png' }).end(TILE);
  else if (req.url === '/lib/jsQR.js') res.writeHead(200, { 'content-type': 'text/javascript' }).end(JSQR);
  else return false;
  return true;
}

// Every name lookup but loopback's fails at once: what the page reaches for on the network
// (the in-app browser's sites) is closed to it without a wait on the machine's resolver.
const fx = fixtures({ brokers: 1, media: true, pageOptions: { handle }, args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'] });

// the page's settings, which name this run's server: read once it is up
const lane = sweeper(fx, () => ({
  VQ_TILES: Object.fromEntries(
    ['osm', 'hot', 'topo', 'sat'].map((k) => [k, { name: k, url: fx.url('tiles/' + k + '/{z}/{x}/{y}.png'), max: 19, attr: 'test tiles' }]),
  ),
  VQ_JSQR: [fx.url('lib/jsQR.js')],
}));

const newReport = () => ({ counts: [], live: [], dead: [], skipped: [], problems: [], spent: {} });
const bothSizes = (j) => SIZES.map((size, i) => ({ size, secret: secretFor(i, j) }));

test('the sweep tells a dead control from a live one and a change the page makes by itself from a sign of life, and presses a control alike at both sizes once', async () => {
  // a made-up screen: one inert button, two live ones, one hidden, one covered, one shown only
  // on a narrow window, and a save the page makes by itself 700 ms after the screen opened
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
      button('Phone only', (e) => e.currentTarget.classList.add('on')).className = 'narrow';
      const under = button('Covered', () => {});
      const narrow = document.createElement('style');
      narrow.textContent = '@media (min-width: 600px) { #selfCheck .narrow { display: none } }';
      const lid = document.createElement('div');
      lid.style.cssText = 'position:fixed;inset:0;z-index:10000;pointer-events:auto';
      document.body.append(narrow, box, lid);
      lid.style.top = under.getBoundingClientRect().top - 2 + 'px';
      setTimeout(() => localStorage.setItem('vq.selfCheck', '1'), 700);
    }),
  };
  const report = newReport();
  await lane()(screen, bothSizes(90), report);
  assert.deepEqual(report.problems, []);
  assert.equal(report.counts.length, 2);
  assert.equal(report.counts.reduce((n, c) => n + c.pressed, 0), 4, 'the hidden and the covered button are not pressed, the three at both sizes once');
  assert.equal(report.dead.length, 1);
  assert.match(report.dead[0], /\(for both sizes\) · "Inert" \(#selfCheck > button\): nothing changed/);
  const live = report.live.map((l) => [l.label, l.sign, l.both ? 'both sizes' : l.size]).sort();
  assert.deepEqual(live, [['Copies', 'clipboard write', 'both sizes'], ['Marks itself', 'markup', 'both sizes'], ['Phone only', 'markup', SIZES[0].name]]);
});

test('every visible control on every screen does something', { timeout: 30 * 60000 }, async (t) => {
  const report = newReport();
  const started = Date.now();
  // every screen is a job of its own, swept at both sizes at once; a few run side by side
  const jobs = [];
  // SWEEP_ONLY=<part of a screen's name> sweeps just those screens, when looking into one
  const only = process.env.SWEEP_ONLY;
  for (const [j, screen] of SCREENS.entries()) {
    if (only && !screen.name.includes(only)) continue;
    const places = bothSizes(j).filter(({ size }) => !screen.only || screen.only === size.key);
    for (const size of SIZES.filter((s) => !places.some((p) => p.size === s))) {
      report.skipped.push({ where: `${size.name} · ${screen.name} (the whole screen)`, why: screen.onlyWhy });
    }
    jobs.push({ screen, places });
  }
  const queue = jobs.slice();
  await Promise.all(Array.from({ length: LANES }, async () => {
    const sweepScreen = lane();
    for (let job = queue.shift(); job; job = queue.shift()) await sweepScreen(job.screen, job.places, report);
  }));

  // the report: presses per screen and size, the skip list (one line per reason), the time
  const order = (c) => SCREENS.findIndex((s) => s.name === c.screen) * SIZES.length + SIZES.findIndex((s) => s.name === c.size);
  const secs = (ms) => (ms / 1000).toFixed(1) + ' s';
  for (const c of report.counts.sort((a, b) => order(a) - order(b))) {
    t.diagnostic(`${c.size} · ${c.screen}: ${c.pressed} pressed${c.both ? ` (${c.both} for both sizes)` : ''}, ${secs(c.ms)}`);
  }
  for (const size of SIZES) {
    const mine = report.counts.filter((c) => c.size === size.name);
    const both = mine.reduce((n, c) => n + c.both, 0);
    t.diagnostic(`${size.name}: ${mine.length} screens, ${mine.reduce((n, c) => n + c.pressed, 0)} controls pressed, ${both} of them for both sizes`);
  }
  const reasons = new Map();
  for (const s of report.skipped) reasons.set(s.why, [...(reasons.get(s.why) || []), s.where]);
  for (const [why, where] of reasons) t.diagnostic(`skipped ${where.length}, because ${why}: ${where.join('; ')}`);
  for (const [what, ms] of Object.entries(report.spent)) t.diagnostic(`time in ${what}: ${secs(ms)} over all lanes and sizes`);
  t.diagnostic(`run time ${secs(Date.now() - started)}`);
  assert.deepEqual([...report.problems, ...report.dead], [], 'dead controls and problems');
});

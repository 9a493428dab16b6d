// The in-app browser in real headless Chromium: the page from one loopback server, and small
// sites from another (a second origin), so the frame loads real pages. Covers the address bar
// (addresses, searches, refusals), the view's own back and forward, the frame's sandbox, the
// history, private mode, favourites across reloads, broken stored values, and screenshots.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { SETTLED, fixtures, profile, servePage } from './fixtures.mjs';

const SHOTS = process.env.VQ_SHOTS || '/tmp/shots-web';
const WAIT = { timeout: 15000 };

const fx = fixtures();
let site;
const hits = []; // { path, referer } of every request to the sites

const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
const doc = (title, body) =>
  `<!doctype html><meta charset="utf-8"><title>${title}</title><body style="font:16px system-ui;margin:24px">${body}</body>`;

function sitePage(url) {
  if (url.pathname === '/a.html') return doc('Alpha', '<h1 id="t">Alpha page</h1><a id="go" href="/b.html">to beta</a>');
  if (url.pathname === '/b.html') return doc('Beta', '<h1 id="t">Beta page</h1><p>The second small page.</p>');
  if (url.pathname === '/find') return doc('Results', `<h1 id="t">Results for ${esc(url.searchParams.get('q'))}</h1>`);
  // a page that tries to take over the app around it
  if (url.pathname === '/bust.html') {
    return doc('Bust', `<h1 id="t">Bust page</h1><script>
      try { top.location.href = '/b.html?bust'; } catch (e) {}
      try { window.open('/b.html?bust', '_top'); } catch (e) {}
      try { parent.document.body.remove(); } catch (e) {}
      document.getElementById('t').textContent = 'tried';
    </script>`);
  }
  return null;
}

// the sites: a second origin on loopback
before(async () => {
  const sites = await servePage({
    handle(req, res) {
      const url = new URL(req.url, 'http://x');
      hits.push({ path: url.pathname + url.search, referer: req.headers.referer || '' });
      const body = sitePage(url);
      if (body === null) res.writeHead(404).end();
      else res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(body);
      return true;
    },
  });
  fx.track(sites);
  site = sites.base.slice(0, -1);
});

// ---------------------------------------------------------------- the user

// Runs before the bundle in the app's own frame only: the sites in the frame are left alone
// (the browser refuses other sites storage there, so the fixtures' page set-up, which runs in
// every frame, would throw in them).
function seed({ items, engine }) {
  if (window !== window.top) return;
  window.VQ_BROKERS = [];
  window.VQ_WEB_ENGINE = engine;
  if (!sessionStorage.getItem('seeded')) {
    sessionStorage.setItem('seeded', '1');
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
  }
  window.__toasts = [];
  new MutationObserver(() => {
    const t = document.getElementById('toast');
    if (t?.classList.contains('show') && t.textContent !== window.__toasts.at(-1)) window.__toasts.push(t.textContent);
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

/**
 * A page of the app in its own context; items are stored values (texts as they are). Every
 * dialog is recorded and dismissed: none may open.
 */
async function open({ items = {}, phone = false, dark = false } = {}) {
  const context = await fx.browser.newContext({
    viewport: phone ? { width: 390, height: 844 } : { width: 1280, height: 800 },
    colorScheme: dark ? 'dark' : 'light',
    reducedMotion: 'reduce',
    hasTouch: phone,
  });
  const u = fx.track({ context, errors: [], dialogs: [], close: () => context.close() });
  const me = profile('webUser01', 'Ann', '#e17076');
  await context.addInitScript(seed, {
    items: { 'vq.me': me, ...SETTLED, ...items },
    engine: { name: 'Test search', url: site + '/find?q=%s' },
  });
  u.page = await context.newPage();
  u.page.on('pageerror', (e) => u.errors.push(e.message));
  u.page.on('dialog', (d) => {
    u.dialogs.push(d.message());
    d.dismiss().catch(() => {});
  });
  await u.page.goto(fx.base);
  return u;
}

const clearToasts = (page) => page.evaluate(() => (window.__toasts = []));
const hideToast = (page) => page.evaluate(() => document.getElementById('toast')?.style.setProperty('display', 'none'));
const toastSeen = (page, text) => page.waitForFunction((t) => window.__toasts.includes(t), text, WAIT);
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);

async function openBrowser(page) {
  await page.click('#webBtn');
  await page.waitForSelector('.wb-layer .wb-home', WAIT);
}

async function typeAddress(page, text) {
  await page.fill('.wb-input', text);
  await page.press('.wb-input', 'Enter');
}

const frameSrc = (page) => page.locator('iframe.wb-frame').getAttribute('src');
const frameHeading = (page) => page.frameLocator('iframe.wb-frame').locator('#t').textContent(WAIT);

async function shows(page, heading) {
  await page.waitForFunction(() => !document.querySelector('.wb-layer.loading'), null, WAIT);
  assert.equal(await frameHeading(page), heading);
}

const historyRows = (page) => page.$$eval('.wb-hopen', (els) => els.map((e) => e.title));
const tileNames = (page) => page.$$eval('.wb-tile-open:not(.wb-tile-add) .wb-tile-name', (els) => els.map((e) => e.textContent));

async function done(u) {
  assert.deepEqual(u.errors, [], 'the page threw');
  assert.deepEqual(u.dialogs, [], 'no dialog may open');
  await u.close();
}

// ---------------------------------------------------------------- tests

test('an address opens in a sandboxed frame; back, forward, reload, home and close follow the view', async () => {
  const u = await open();
  const { page } = u;
  await openBrowser(page);
  assert.equal(await page.getAttribute('#webBtn', 'title'), 'Browser');
  assert.equal(await page.isVisible('.wb-note'), false, 'no fallback line on the home page');

  const a = `${site}/a.html`;
  const b = `${site}/b.html`;
  await typeAddress(page, a.replace('http://', ''));
  await shows(page, 'Alpha page');
  assert.equal(await frameSrc(page), a, 'a local host without a scheme is reached over http');
  const frame = page.locator('iframe.wb-frame');
  assert.deepEqual((await frame.getAttribute('sandbox')).split(' ').sort(), ['allow-forms', 'allow-popups', 'allow-same-origin', 'allow-scripts']);
  assert.equal(await frame.getAttribute('referrerpolicy'), 'no-referrer');
  assert.equal(hits.findLast((x) => x.path === '/a.html').referer, '', 'the site learns nothing of the app');
  assert.equal(await page.inputValue('.wb-input'), a);
  assert.ok(await page.isVisible('.wb-note'));
  assert.match(await page.textContent('.wb-note'), /Open in your browser/);

  await typeAddress(page, b);
  await shows(page, 'Beta page');
  await page.click('.wb-tool[aria-label="Back"]');
  await shows(page, 'Alpha page');
  assert.equal(await page.inputValue('.wb-input'), a);
  await page.click('.wb-tool[aria-label="Forward"]');
  await shows(page, 'Beta page');
  assert.equal(await page.isDisabled('.wb-tool[aria-label="Forward"]'), true);

  const before = hits.filter((x) => x.path === '/b.html').length;
  await page.click('.wb-tool[aria-label="Reload"]');
  await shows(page, 'Beta page');
  assert.equal(hits.filter((x) => x.path === '/b.html').length, before + 1, 'reload fetches the page again');

  await page.click('.wb-tool[aria-label="Home"]');
  await page.waitForSelector('.wb-home', WAIT);
  assert.equal(await page.$('iframe.wb-frame'), null);
  assert.equal(await page.inputValue('.wb-input'), '');
  await page.click('.wb-tool[aria-label="Back"]');
  await shows(page, 'Beta page');

  // "Open in your browser" hands the page to a new window of its own
  const [popup] = await Promise.all([u.context.waitForEvent('page', WAIT), page.click('.wb-tool[aria-label="Open in your browser"]')]);
  await popup.waitForURL(b, WAIT);
  assert.equal(await popup.evaluate(() => window.opener), null);
  await popup.close();

  // a link inside the page works inside the frame
  await typeAddress(page, a);
  await shows(page, 'Alpha page');
  await page.frameLocator('iframe.wb-frame').locator('#go').click();
  await page.frameLocator('iframe.wb-frame').locator('#t:text("Beta page")').waitFor(WAIT);

  // a page cannot take the app over: its tries run, the app is still there afterwards
  await typeAddress(page, `${site}/bust.html`);
  await page.frameLocator('iframe.wb-frame').locator('#t:text("tried")').waitFor(WAIT);
  await typeAddress(page, a);
  await shows(page, 'Alpha page');
  assert.equal(page.url(), fx.base, 'the app stays where it is');
  assert.ok(await page.isVisible('.wb-layer'));
  assert.equal(hits.filter((x) => x.path === '/b.html?bust').length, 0, 'no navigation of the app went out');

  // the phone's Back: a page back through the view's own list, then home, then closed
  await page.evaluate(() => window.vqHooks.webBack());
  await page.frameLocator('iframe.wb-frame').locator('#t:text("tried")').waitFor(WAIT);
  assert.equal(await frameSrc(page), `${site}/bust.html`);
  while (await page.evaluate(() => !document.querySelector('.wb-home'))) await page.evaluate(() => window.vqHooks.webBack());
  assert.equal(await page.evaluate(() => window.vqHooks.webOpen()), true);
  await page.evaluate(() => window.vqHooks.webBack());
  assert.equal(await page.evaluate(() => window.vqHooks.webOpen()), false);
  assert.equal(await page.$('.wb-layer'), null);

  await page.click('#webBtn');
  await page.click('.wb-close');
  assert.equal(await page.$('.wb-layer'), null);
  await page.evaluate(() => window.vqHooks.webModal());
  await page.waitForSelector('.wb-layer .wb-home', WAIT);
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.wb-layer'), null, 'Escape closes the browser');
  await done(u);
});

test('words go to the chosen search engine, and the choice is kept', async () => {
  const u = await open();
  const { page } = u;
  await openBrowser(page);
  assert.equal(await page.inputValue('.wb-engine'), 'ddg');
  await typeAddress(page, 'hello world');
  assert.equal(await frameSrc(page), 'https://duckduckgo.com/?q=hello%20world');
  assert.equal(await stored(page, 'vq.weng'), null, 'nothing stored until the user chooses');

  await page.click('.wb-tool[aria-label="Home"]');
  await page.selectOption('.wb-engine', 'startpage');
  assert.equal(await stored(page, 'vq.weng'), 'startpage');
  await typeAddress(page, 'one two');
  assert.equal(await frameSrc(page), 'https://www.startpage.com/sp/search?query=one%20two');

  await page.click('.wb-tool[aria-label="Home"]');
  const names = await page.$$eval('.wb-engine option', (os) => os.map((o) => o.textContent));
  for (const n of ['DuckDuckGo', 'Startpage', 'Google', 'Bing', 'Test search']) assert.ok(names.includes(n), n);
  await page.selectOption('.wb-engine', 'custom');
  await typeAddress(page, 'café & tea?');
  await shows(page, 'Results for café & tea?');
  assert.equal(hits.at(-1).path, '/find?q=caf%C3%A9%20%26%20tea%3F');

  await page.reload();
  await openBrowser(page);
  assert.equal(await page.inputValue('.wb-engine'), 'custom', 'the choice survives a reload');
  await done(u);
});

test('history: visits newest first, one row per page, single removal and "Clear history"', async () => {
  const u = await open();
  const { page } = u;
  await openBrowser(page);
  assert.match(await page.textContent('.wb-home'), /Pages you open appear here\./);
  const a = `${site}/a.html`;
  const b = `${site}/b.html`;
  for (const x of [a, b, a + '#again']) {
    await typeAddress(page, x);
    await page.waitForSelector('iframe.wb-frame', WAIT);
  }
  const h = await stored(page, 'vq.webh');
  assert.deepEqual(h.map((v) => v.u), [a + '#again', b], 'the page visited again moved to the top, once');
  assert.ok(h[0].t >= h[1].t);
  assert.equal(await stored(page, 'vq.web'), a + '#again');

  await page.click('.wb-tool[aria-label="Home"]');
  assert.deepEqual(await historyRows(page), [a + '#again', b]);
  assert.match(await page.textContent('.wb-day'), /Today/);
  assert.ok(await page.isVisible('.wb-continue'), 'the last page is offered');

  // a history row opens its page
  await page.click(`.wb-hopen[title="${b}"]`);
  await shows(page, 'Beta page');
  await page.click('.wb-tool[aria-label="Home"]');
  assert.deepEqual(await historyRows(page), [b, a + '#again']);

  await page.click(`.wb-hopen[title="${b}"] + .wb-hdel`);
  assert.deepEqual(await historyRows(page), [a + '#again']);
  assert.deepEqual((await stored(page, 'vq.webh')).map((v) => v.u), [a + '#again']);

  // a search is named by its words and engine; found again by back it keeps that name
  await typeAddress(page, 'rainy  weather');
  await page.click('.wb-tool[aria-label="Home"]');
  await page.click('.wb-tool[aria-label="Back"]');
  await page.click('.wb-tool[aria-label="Home"]');
  assert.equal(await page.textContent('.wb-hname'), 'rainy weather – DuckDuckGo');
  await page.click('.wb-hopen[title^="https://duckduckgo.com/"] + .wb-hdel');

  await page.click('text=Clear history');
  await page.waitForSelector('.modal .card', WAIT);
  assert.equal(await page.textContent('.modal h2'), 'Clear browsing history?');
  await page.click('.modal .btn.danger');
  await toastSeen(page, 'History cleared');
  assert.equal(await stored(page, 'vq.webh'), null);
  assert.deepEqual(await historyRows(page), []);
  assert.ok(await page.isVisible('.wb-layer'), 'the browser stays open behind the confirmation');
  await done(u);
});

test('private mode writes nothing and shows that it is on', async () => {
  const u = await open({ items: { 'vq.web': JSON.stringify(`${site}/b.html`) } });
  const { page } = u;
  await openBrowser(page);
  assert.equal(await page.isVisible('.wb-privtag'), false);
  await page.click('.wb-set-switch');
  await toastSeen(page, 'Private mode on');
  assert.equal(await stored(page, 'vq.wpriv'), true);
  assert.ok(await page.isVisible('.wb-privtag'));
  assert.match(await page.textContent('.wb-privnote'), /Private mode is on/);
  assert.equal(await page.$('.wb-continue'), null, 'a private session starts without the last page');

  await typeAddress(page, `${site}/a.html`);
  await shows(page, 'Alpha page');
  assert.equal(await page.locator('iframe.wb-frame').evaluate((f) => f.credentialless), true, 'no cookies of normal browsing');
  await typeAddress(page, 'private words');
  assert.equal(await frameSrc(page), 'https://duckduckgo.com/?q=private%20words');
  assert.equal(await stored(page, 'vq.webh'), null, 'no history written');
  assert.equal(await stored(page, 'vq.web'), `${site}/b.html`, 'the last address is left as it was');

  // still private after a reload; off again, visits are kept
  await page.reload();
  await openBrowser(page);
  assert.ok(await page.isVisible('.wb-privtag'));
  await page.click('.wb-set-switch');
  await toastSeen(page, 'Private mode off');
  assert.equal(await stored(page, 'vq.wpriv'), false);
  await typeAddress(page, `${site}/a.html`);
  await shows(page, 'Alpha page');
  assert.deepEqual((await stored(page, 'vq.webh')).map((v) => v.u), [`${site}/a.html`]);
  assert.equal(await page.locator('iframe.wb-frame').evaluate((f) => f.credentialless), false);
  await done(u);
});

test('favourites: defaults until changed; add and remove persist across reloads', async () => {
  const u = await open();
  const { page } = u;
  await openBrowser(page);
  assert.deepEqual(await tileNames(page), ['Wikipedia', 'OpenStreetMap', 'DuckDuckGo', 'Internet Archive']);
  assert.equal(await stored(page, 'vq.webf'), null, 'the defaults are not written until the list changes');

  const b = `${site}/b.html`;
  await typeAddress(page, b);
  await shows(page, 'Beta page');
  assert.equal(await page.getAttribute('.wb-star', 'aria-pressed'), 'false');
  await clearToasts(page);
  await page.click('.wb-star');
  await toastSeen(page, 'Added to favourites');
  assert.equal(await page.getAttribute('.wb-star', 'aria-pressed'), 'true');
  assert.deepEqual((await stored(page, 'vq.webf')).at(-1), { u: b, n: '127.0.0.1:' + new URL(site).port + '/b.html' });

  // one by hand from the home page
  await page.click('.wb-tool[aria-label="Home"]');
  await page.click('.wb-tile-add');
  await page.fill('.wb-favform input >> nth=0', 'Alpha');
  await page.fill('.wb-favform input >> nth=1', 'javascript:alert(1)');
  await page.click('.modal .card-actions .btn:not(.ghost)');
  await toastSeen(page, 'Only web addresses (http and https) can be opened here');
  assert.ok(await page.isVisible('.modal .card'), 'the dialog stays for a fix');
  await clearToasts(page);
  await page.fill('.wb-favform input >> nth=1', `${site}/a.html`);
  await page.press('.wb-favform input >> nth=1', 'Enter');
  await toastSeen(page, 'Added to favourites');
  assert.deepEqual((await tileNames(page)).slice(-2), ['127.0.0.1:' + new URL(site).port + '/b.html', 'Alpha']);

  // remove a default and the one added from the bar
  await page.click('.wb-sec-act:text("Edit")');
  await page.click('.wb-tile-del[aria-label="Remove Wikipedia"]');
  await page.click(`.wb-tile-del[aria-label^="Remove 127.0.0.1"]`);
  await page.click('.wb-sec-act:text("Done")');

  await page.reload();
  await openBrowser(page);
  assert.deepEqual(await tileNames(page), ['OpenStreetMap', 'DuckDuckGo', 'Internet Archive', 'Alpha']);
  await page.click('.wb-tile-open[title$="/a.html"]');
  await shows(page, 'Alpha page');
  assert.equal(await page.getAttribute('.wb-star', 'aria-pressed'), 'true');
  await page.click('.wb-star');
  await toastSeen(page, 'Removed from favourites');

  // an emptied list stays empty: the defaults do not come back
  await page.click('.wb-tool[aria-label="Home"]');
  await page.click('.wb-sec-act:text("Edit")');
  while (await page.$('.wb-tile-del')) await page.click('.wb-tile-del >> nth=0');
  await page.reload();
  await openBrowser(page);
  assert.deepEqual(await tileNames(page), []);
  assert.deepEqual(await stored(page, 'vq.webf'), []);
  assert.match(await page.textContent('.wb-home'), /No favourites yet/);
  await done(u);
});

test('javascript:, data:, file: and other schemes are refused with a toast', async () => {
  const u = await open();
  const { page } = u;
  await openBrowser(page);
  for (const text of ['javascript:alert(1)', ' JavaScript:alert(document.domain)', 'data:text/html,<script>alert(1)</script>', 'file:///etc/passwd', 'about:blank']) {
    await clearToasts(page);
    await typeAddress(page, text);
    await toastSeen(page, 'Only web addresses (http and https) can be opened here');
    assert.equal(await page.$('iframe.wb-frame'), null, text);
  }
  // the same through the hook other screens call, with the browser open and closed
  await clearToasts(page);
  await page.evaluate(() => window.vqHooks.webModal('javascript:alert(1)'));
  await toastSeen(page, 'Only web addresses (http and https) can be opened here');
  assert.equal(await page.$('iframe.wb-frame'), null);
  await page.click('.wb-close');
  await clearToasts(page);
  await page.evaluate(() => window.vqHooks.webModal('data:text/html,hi'));
  await toastSeen(page, 'Only web addresses (http and https) can be opened here');
  assert.ok(await page.isVisible('.wb-home'), 'the browser opens on its home page instead');
  assert.equal(await page.$('iframe.wb-frame'), null);
  assert.equal(await stored(page, 'vq.webh'), null, 'nothing refused reaches the history');
  // and an address given to the hook opens straight away
  await page.evaluate((u) => window.vqHooks.webModal(u), `${site}/b.html`);
  await shows(page, 'Beta page');
  await done(u);
});

test('broken stored values fall back to the defaults', async () => {
  const u = await open({
    items: { 'vq.webh': '{broken', 'vq.webf': '5', 'vq.weng': '"nope"', 'vq.wpriv': '"yes"', 'vq.web': '"javascript:alert(1)"' },
  });
  const { page } = u;
  await openBrowser(page);
  assert.deepEqual(await tileNames(page), ['Wikipedia', 'OpenStreetMap', 'DuckDuckGo', 'Internet Archive']);
  assert.deepEqual(await historyRows(page), []);
  assert.equal(await page.inputValue('.wb-engine'), 'ddg');
  assert.equal(await page.isVisible('.wb-privtag'), false);
  assert.equal(await page.$('.wb-continue'), null);
  await typeAddress(page, `${site}/a.html`);
  await shows(page, 'Alpha page');
  assert.deepEqual((await stored(page, 'vq.webh')).map((v) => v.u), [`${site}/a.html`], 'a visit starts a fresh history');
  await done(u);
});

// ---------------------------------------------------------------- screenshots

test('screenshots: home and a page, phone and desktop, light and dark, and private mode', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const now = Date.now();
  const visits = [['a.html', ''], ['b.html', ''], ['find?q=weather', 'weather – Test search'], ['a.html?x=1', '']]
    .map(([p, n], i) => ({ u: `${site}/${p}`, n, t: now - i * 3600e3 }))
    .concat([{ u: 'https://news.example.org/world/today', n: 'World news', t: now - 30 * 3600e3 }]);
  for (const phone of [true, false]) {
    for (const dark of [false, true]) {
      const u = await open({ phone, dark, items: { 'vq.webh': visits, 'vq.web': JSON.stringify(`${site}/b.html`) } });
      const { page } = u;
      if (dark) await page.evaluate(() => (document.documentElement.dataset.theme = 'dark'));
      await openBrowser(page);
      const tag = `${phone ? 'phone' : 'desk'}-${dark ? 'dark' : 'light'}`;
      await page.screenshot({ path: join(SHOTS, `home-${tag}.png`) });
      await typeAddress(page, `${site}/a.html`);
      await shows(page, 'Alpha page');
      await page.click('.wb-star');
      await hideToast(page);
      await page.screenshot({ path: join(SHOTS, `page-${tag}.png`) });
      if (!dark) {
        await page.click('.wb-tool[aria-label="Home"]');
        await page.click('.wb-set-switch');
        await page.click('.wb-sec-act:text("Edit")');
        await hideToast(page);
        await page.screenshot({ path: join(SHOTS, `private-${tag}.png`) });
        await page.click('.wb-sec-act:text("Done")');
        await page.click('.wb-tile-add');
        await page.fill('.wb-favform input >> nth=0', 'Weather');
        await page.screenshot({ path: join(SHOTS, `add-fav-${tag}.png`) });
      }
      await done(u);
    }
  }
});

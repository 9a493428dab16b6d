// Location sharing between real headless Chromium pages through a real Aedes broker on
// loopback, with positions from the browser's geolocation emulation, map tiles from a local
// tile server that draws its own PNG tiles, and a local reverse geocoder with fixed answers.

import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { png } from './helpers/png.mjs';
import { fixtures, untilIn, profile, servePage } from './fixtures.mjs';

const SHOTS = process.env.VQ_SHOTS || '/tmp/shots-loc';
const TRIP = 'LocTestChatSecret_000001';
const WAIT = { timeout: 15000 };

const fx = fixtures({ brokers: 1 });

// A map-like tile: land, a park and water by tile, streets on a grid that follows the world.
const hash = (a, b, c) => {
  let x = (a * 374761393 + b * 668265263 + c * 2147483647) | 0;
  x = Math.imul(x ^ (x >>> 13), 1274126177);
  return ((x ^ (x >>> 16)) >>> 0) / 4294967296;
};
function mapTile(z, x, y, tint) {
  const land = tint === 'hot' ? [243, 236, 226] : [242, 239, 233];
  const park = [200, 230, 190];
  const water = [170, 211, 223];
  const street = [255, 255, 255];
  const edge = [222, 214, 200];
  const kind = hash(z, x, y);
  const gap = 64;
  return png(256, 256, (px, py) => {
    const onStreet = px % gap < 6 || py % gap < 6;
    const rim = px % gap < 8 || py % gap < 8;
    if (kind > 0.85 && px > 40 && py > 40 && px < 200 && py < 220) return water;
    if (onStreet) return street;
    if (rim) return edge;
    if (kind < 0.2 && px > 80 && px < 180 && py > 70 && py < 190) return park;
    return land;
  });
}

// ---------------------------------------------------------------- the local servers

let svcBase;
const hits = { ok: 0, hot: 0, bad: 0, osm: [], second: [] };
const tiles = new Map();

function services(req, res) {
  const url = new URL(req.url, 'http://x');
  const tile = url.pathname.match(/^\/(ok|hot|bad)\/(\d+)\/(\d+)\/(\d+)\.png$/);
  if (tile) {
    const [, src, z, x, y] = tile;
    hits[src]++;
    if (src === 'bad') return res.writeHead(503).end();
    const key = src + z + '/' + x + '/' + y;
    if (!tiles.has(key)) tiles.set(key, mapTile(+z, +x, +y, src));
    return res.writeHead(200, { 'content-type': 'image/png', 'cache-control': 'max-age=600' }).end(tiles.get(key));
  }
  const cors = { 'content-type': 'application/json', 'access-control-allow-origin': '*' };
  const lat = Number(url.searchParams.get('lat') ?? url.searchParams.get('latitude'));
  if (url.pathname === '/osm/reverse') {
    hits.osm.push(url.search);
    // south of the equator the first service knows nothing and the second one answers
    const body = lat < 0 ? {} : { address: { house_number: '5', road: 'Harbour Street', suburb: 'Old Town', city: 'Testville' } };
    return res.writeHead(200, cors).end(JSON.stringify(body));
  }
  if (url.pathname === '/second') {
    hits.second.push(url.search);
    return res.writeHead(200, cors).end(JSON.stringify({ locality: 'Lakeside', city: 'Southport', principalSubdivision: 'South' }));
  }
  if (url.pathname.startsWith('/web/')) return res.writeHead(200, { 'content-type': 'text/plain' }).end('web map');
  res.writeHead(404).end();
}

// the tile server and geocoders on an origin of their own, as the real ones are
before(async () => {
  const svc = fx.track(await servePage({ handle: (req, res) => (services(req, res), true) }));
  svcBase = svc.base.replace(/\/$/, '');
});

// ---------------------------------------------------------------- people

// the local tile sources, geocoders and web map for the page
function pageServices({ svcBase, badStreets }) {
  const src = (path, max) => ({ url: svcBase + path + '/{z}/{x}/{y}.png', max });
  window.VQ_TILES = {
    osm: src(badStreets ? '/bad' : '/ok', 19),
    hot: src('/hot', 19),
    topo: src('/ok', 17),
    sat: src('/ok', 19),
  };
  window.VQ_GEOCODE = { osm: svcBase + '/osm/reverse', second: svcBase + '/second' };
  window.VQ_WEBMAP = { search: svcBase + '/web/search/', route: svcBase + '/web/dir/' };
  window.sentLocs = [];
}

const COLORS = { Ann: '#e17076', Bob: '#4a9bd8', Cyd: '#5fb84a', Dan: '#e8964a', Eve: '#a695e7' };

/**
 * A person in a browser context of their own at a position. Options: clock (Playwright's
 * fake clock, installed first), phone (a phone-sized screen), dark, badStreets (the first
 * tile source fails), items (more stored values).
 */
async function person(name, id, at, { clock = false, phone = false, dark = false, badStreets = false, items = {} } = {}) {
  const p = await fx.person({
    me: profile(id, name, COLORS[name] || '#4a9bd8'),
    chats: [{ secret: TRIP, name: 'Trip', created: 1 }],
    items,
    once: 'tab',
    ice: { iceServers: [] },
    context: {
      viewport: phone ? { width: 390, height: 844 } : { width: 1280, height: 800 },
      deviceScaleFactor: phone ? 2 : 1,
      isMobile: phone,
      hasTouch: phone,
      colorScheme: dark ? 'dark' : 'light',
      geolocation: { latitude: at[0], longitude: at[1], accuracy: 12 },
    },
    permissions: ['geolocation'],
    init: [[pageServices, { svcBase, badStreets }]],
    clock,
  });
  // every location object this page sends
  await p.page.evaluate(() => {
    for (const room of window.rooms.values()) {
      const send = room.send.bind(room);
      room.send = (o, b) => {
        const ok = send(o, b);
        if (o && ['loc', 'locq', 'places'].includes(o.t)) window.sentLocs.push({ ...o, ok, at: Date.now() });
        return ok;
      };
    }
  });
  p.moveTo = (lat, lng, accuracy = 12) => p.context.setGeolocation({ latitude: lat, longitude: lng, accuracy });
  return p;
}

async function allOnline(people) {
  for (const p of people) {
    const others = people.filter((q) => q !== p).map((q) => q.id);
    await p.page.waitForFunction(([s, ids]) => ids.every((i) => window.rooms.get(s).members.get(i)?.online), [TRIP, others], { timeout: 20000 });
  }
}

const openTrip = (p) => p.page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), TRIP);
const toasted = (p, text) => p.page.waitForFunction((t) => window.__toasts.includes(t), text, WAIT);
const sent = (p) => p.page.evaluate(() => window.sentLocs.filter((o) => o.t === 'loc' && o.ok));
const record = (p, id) => p.page.evaluate(([s, i]) => window.vqLoc.LOCS[s]?.[i] || null, [TRIP, id]);

const settled = (page) =>
  page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));

async function shot(p, name) {
  mkdirSync(SHOTS, { recursive: true });
  await settled(p.page);
  await p.page.screenshot({ path: join(SHOTS, name) });
}

/** Waits until the map shows every tile it asked for. */
const tilesDrawn = (p) =>
  p.page.waitForFunction(() => {
    const imgs = [...document.querySelectorAll('.lv-map .tmap-layer:last-child .tmap-tile')];
    return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth === 256);
  }, null, WAIT);

/** Picks a row of the composer's Location menu through the attach menu. */
async function locationMenu(p, row) {
  await p.page.getByRole('button', { name: 'Attach' }).click();
  await p.page.getByRole('menuitem', { name: 'Location' }).click();
  await p.page.locator('.loc-opt', { hasText: row }).click();
}

// ---------------------------------------------------------------- tests

const HARBOUR = [52.52, 13.405];
const STATION = [52.5125, 13.3901];

test('sharing live: the live message and card, the bar, the map with tiles fitting everyone, and the sheet', async () => {
  const ann = await person('Ann', 'annLOC01', HARBOUR);
  const bob = await person('Bob', 'bobLOC01', STATION);
  await allOnline([ann, bob]);
  await openTrip(ann);
  await openTrip(bob);

  // Ann shares for 15 minutes through the Location menu and the share dialog
  await ann.page.getByRole('button', { name: 'Attach' }).click();
  await ann.page.getByRole('menuitem', { name: 'Location' }).click();
  await ann.page.getByRole('dialog', { name: 'Location' }).waitFor();
  await shot(ann, 'location-menu-desktop-light.png');
  await ann.page.locator('.loc-opt', { hasText: 'Share live location' }).click();
  await ann.page.getByRole('dialog', { name: 'Share live location' }).waitFor();
  await shot(ann, 'share-dialog-desktop-light.png');
  await ann.page.setViewportSize({ width: 390, height: 844 });
  await ann.page.emulateMedia({ colorScheme: 'dark' });
  await shot(ann, 'share-dialog-phone-dark.png');
  await ann.page.setViewportSize({ width: 1280, height: 800 });
  await ann.page.emulateMedia({ colorScheme: 'light' });
  await ann.page.getByRole('button', { name: 'For 15 minutes' }).click();
  await toasted(ann, await ann.page.evaluate(() => 'Sharing your location until ' + window.vq.fmtTime(window.vqLoc.LSHARE[Object.keys(window.vqLoc.LSHARE)[0]].until)));

  // Bob gets the message with its live card, then Ann's position, and his bar names her
  await bob.page.waitForFunction(() => [...document.querySelectorAll('.loc-live.on')].some((e) => /Ann is sharing until/.test(e.textContent)), null, WAIT);
  const msg = await bob.page.evaluate((s) => window.rooms.get(s).msgs.at(-1), TRIP);
  assert.match(msg.text, /^📍 Live location: sharing until \d{1,2}:\d\d( [AP]M)?\. Open the chat map to see it\.$/);
  assert.equal(msg.card.type, 'live');
  await bob.page.waitForFunction((s) => window.vqLoc.LOCS[s]?.annLOC01?.lat === 52.52, TRIP, WAIT);
  await bob.page.locator('#locBar').getByText('Live location: Ann').waitFor(WAIT);
  const rec = await record(bob, 'annLOC01');
  assert.deepEqual({ lat: rec.lat, lng: rec.lng, acc: rec.acc, name: rec.name }, { lat: 52.52, lng: 13.405, acc: 12, name: 'Ann' });
  assert.ok(rec.until > Date.now() + 14 * 60000);

  // Bob shares until he stops: both bars list both, "You" first
  await bob.page.evaluate((s) => window.vqLoc.locStart(window.rooms.get(s), 0), TRIP);
  await toasted(bob, 'Sharing your location until you stop');
  await bob.page.locator('#locBar').getByText('Live location: You, Ann').waitFor(WAIT);
  await ann.page.locator('#locBar').getByText('Live location: You, Bob').waitFor(WAIT);
  await shot(bob, 'chat-live-bar-desktop-light.png');

  // Bob's map: tiles drawn, both pins inside the view
  await bob.page.locator('#locBar').getByRole('button', { name: /View on the map/ }).click();
  await bob.page.locator('.loc-view').waitFor();
  await tilesDrawn(bob);
  const pins = await bob.page.evaluate(() => {
    const view = document.querySelector('.lv-map').getBoundingClientRect();
    return [...document.querySelectorAll('.lm-person')].map((el) => {
      const r = el.getBoundingClientRect();
      return { id: el.dataset.id, inside: r.left >= view.left && r.right <= view.right && r.top >= view.top && r.bottom <= view.bottom };
    });
  });
  assert.deepEqual(pins.map((p) => p.id).sort(), ['annLOC01', 'bobLOC01']);
  assert.ok(pins.every((p) => p.inside), JSON.stringify(pins));
  // opening the map asked everyone for a fresh position
  assert.ok((await bob.page.evaluate(() => window.sentLocs.filter((o) => o.t === 'locq').length)) >= 1);
  await shot(bob, 'map-desktop-light.png');

  await bob.page.getByRole('button', { name: 'Back' }).click();
  await ann.close();
  await bob.close();
});

const HOME = [52.53, 13.41];


/** Moves a person and waits until their page has the new fix. */
async function move(p, [lat, lng]) {
  await p.moveTo(lat, lng);
  await p.page.waitForFunction(([a, b]) => window.vqLoc.lastPos()?.lat === a && window.vqLoc.lastPos()?.lng === b, [lat, lng], WAIT);
}

/** Bob asks for fresh positions from his map and waits for Ann's to arrive at `at`. */
async function askAndSee(bob, ann, at) {
  await bob.page.getByRole('button', { name: 'Ask for fresh locations' }).click();
  await bob.page.waitForFunction(([s, id, a]) => window.vqLoc.LOCS[s]?.[id]?.lat === a, [TRIP, ann.id, at[0]], WAIT);
}

test('places: one added on the map reaches everyone; arriving and leaving alert; the map with a place on phone and desktop, light and dark', async () => {
  const ann = await person('Ann', 'annLOC02', HARBOUR);
  const bob = await person('Bob', 'bobLOC02', STATION);
  await allOnline([ann, bob]);
  await openTrip(bob);
  await ann.page.evaluate((s) => window.vqLoc.locStart(window.rooms.get(s), 0), TRIP);
  await bob.page.waitForFunction(([s, id]) => !!window.vqLoc.LOCS[s]?.[id], [TRIP, ann.id], WAIT);

  // Bob opens the map over Home and saves it as a place with a 250 m radius
  await bob.page.evaluate(([s, at]) => window.vqLoc.locOpen(window.rooms.get(s), { lat: at[0], lng: at[1], zoom: 15 }), [TRIP, HOME]);
  await bob.page.getByRole('button', { name: 'Add a place' }).click();
  const dialog = bob.page.getByRole('dialog', { name: 'Add a place' });
  await dialog.getByRole('button', { name: 'Save' }).click();
  await toasted(bob, 'Type a name');
  await dialog.getByRole('textbox', { name: 'Name' }).fill('Home');
  await dialog.getByRole('radio', { name: '250 m' }).click();
  await shot(bob, 'add-place-desktop-light.png');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await toasted(bob, 'Saved Home');
  const held = await bob.page.evaluate((s) => window.rooms.get(s).chat, TRIP);
  assert.equal(held.places.length, 1);
  assert.deepEqual({ ...held.places[0], id: undefined }, { id: undefined, name: 'Home', lat: HOME[0], lng: HOME[1], r: 250 });
  assert.match(held.places[0].id, /^[A-Za-z0-9_-]{8}$/);
  // the list reaches Ann with its version
  await ann.page.waitForFunction(([s, v]) => window.rooms.get(s).chat.placesV === v, [TRIP, held.placesV], WAIT);
  assert.deepEqual(await ann.page.evaluate((s) => window.rooms.get(s).chat.places, TRIP), held.places);

  // Ann walks home: Bob's page says she arrived; then she leaves again
  await move(ann, [52.5299, 13.4102]);
  await askAndSee(bob, ann, [52.5299]);
  await toasted(bob, '📍 Ann arrived at Home');
  await bob.page.locator('.lp-row.place', { hasText: 'Ann is here' }).waitFor(WAIT);
  await move(ann, HARBOUR);
  await askAndSee(bob, ann, HARBOUR);
  await toasted(bob, '🚶 Ann left Home');

  // with alerts off, moving in again says nothing
  await bob.page.getByRole('switch').uncheck({ force: true });
  assert.equal(await bob.page.evaluate((s) => window.rooms.get(s).chat.placeAlerts, TRIP), false);
  await move(ann, HOME);
  await askAndSee(bob, ann, HOME);
  await move(ann, [52.5202, 13.4048]);
  await askAndSee(bob, ann, [52.5202]);
  assert.equal(await bob.page.evaluate(() => window.__toasts.filter((t) => /arrived|left/.test(t)).length), 2);

  // the map as people see it: Ann at home, Bob shares too; everyone and the place in view
  await move(ann, [52.5296, 13.4093]);
  await askAndSee(bob, ann, [52.5296]);
  await bob.page.evaluate((s) => window.vqLoc.locStart(window.rooms.get(s), 3600000), TRIP);
  await bob.page.waitForFunction(() => document.querySelectorAll('.lm-person').length === 2, null, WAIT);
  await bob.page.getByRole('button', { name: 'Show everyone' }).click();
  await bob.page.waitForFunction(() => window.__toasts.at(-1) !== 'x' && document.querySelectorAll('.lp-where').length >= 2, null, WAIT);
  await bob.page.evaluate(() => window.dispatchEvent(new Event('resize')));
  for (const [w, h, scheme] of [[1280, 800, 'light'], [1280, 800, 'dark'], [390, 844, 'light'], [390, 844, 'dark']]) {
    await bob.page.setViewportSize({ width: w, height: h });
    await bob.page.emulateMedia({ colorScheme: scheme });
    await bob.page.getByRole('button', { name: 'Show everyone' }).click();
    await tilesDrawn(bob);
    await shot(bob, `map-${w < 500 ? 'phone' : 'desktop'}-${scheme}.png`);
  }
  await ann.close();
  await bob.close();
});

test('one-off messages: current location, check-in at a place, check-out, SOS, named by the geocoders, drawn as cards', async () => {
  const ann = await person('Ann', 'annLOC03', HARBOUR);
  const bob = await person('Bob', 'bobLOC03', STATION);
  await allOnline([ann, bob]);
  await openTrip(ann);
  await openTrip(bob);
  const last = (p) => p.page.evaluate((s) => {
    const m = window.rooms.get(s).msgs.at(-1);
    return { text: m.text, card: m.card };
  }, TRIP);
  const arrived = (text) => bob.page.waitForFunction(([s, t]) => window.rooms.get(s).msgs.at(-1)?.text === t, [TRIP, text], WAIT);

  await locationMenu(ann, 'Send current location');
  const link = svcBase + '/web/search/?api=1&query=52.52000,13.40500';
  await arrived('📍 Location: 5 Harbour Street, Old Town\n' + link);
  assert.deepEqual((await last(bob)).card, { type: 'loc', lat: 52.52, lng: 13.405, acc: 12, label: '5 Harbour Street, Old Town' });
  const q = new URLSearchParams(hits.osm.at(-1));
  assert.deepEqual(['format', 'zoom', 'addressdetails', 'lat', 'lon'].map((k) => q.get(k)), ['jsonv2', '18', '1', '52.52', '13.405']);
  const card = bob.page.locator('.loc-card').last();
  await card.getByText('52.52000, 13.40500 (±12 m)').waitFor(WAIT);
  await bob.page.waitForFunction(() => [...document.querySelectorAll('.loc-card')].at(-1).querySelectorAll('.tmap-tile.ok').length > 0, null, WAIT);
  const [route] = await Promise.all([bob.context.waitForEvent('page'), card.getByRole('button', { name: 'Directions' }).click()]);
  await route.waitForURL(svcBase + '/web/dir/?api=1&destination=52.52000,13.40500');
  await route.close();
  await shot(bob, 'card-desktop-light.png');

  // a check-in inside a saved place takes the place's name; a check-out without a fix still goes
  await ann.page.evaluate((s) => {
    const chat = window.rooms.get(s).chat;
    chat.places = [{ id: 'pl1', name: 'Harbour office', lat: 52.5201, lng: 13.4051, r: 150 }];
    chat.placesV = 5;
  }, TRIP);
  await locationMenu(ann, 'Check in');
  await arrived('✅ Checked in: Harbour office\n' + svcBase + '/web/search/?api=1&query=52.52000,13.40500');
  assert.equal((await last(bob)).card.label, 'Checked in · Harbour office');
  await locationMenu(ann, 'Check out');
  await arrived('🏁 Checked out: Harbour office\n' + svcBase + '/web/search/?api=1&query=52.52000,13.40500');
  assert.equal((await last(bob)).card.label, 'Checked out · Harbour office');

  // south of the equator the first geocoder knows nothing: the second one names the place
  // (the open map keeps a watch running, so the page sees the move at once)
  await ann.page.evaluate((s) => window.vqLoc.locOpen(window.rooms.get(s)), TRIP);
  await move(ann, [-33.9, 18.42]);
  await ann.page.evaluate(() => window.vqLoc.locClose());
  await ann.page.evaluate((s) => window.vqLoc.locSendOnce(window.rooms.get(s), 'loc'), TRIP);
  await arrived('📍 Location: Lakeside, Southport\n' + svcBase + '/web/search/?api=1&query=-33.90000,18.42000');
  const q2 = new URLSearchParams(hits.second.at(-1));
  assert.deepEqual(['localityLanguage', 'latitude', 'longitude'].map((k) => q2.get(k)), ['en', '-33.9', '18.42']);

  // SOS: the message and its card, and an hour of live sharing
  await ann.page.evaluate((s) => window.vqLoc.locSendOnce(window.rooms.get(s), 'sos'), TRIP);
  await toasted(ann, 'SOS sent to Trip');
  const sosText = '🆘 SOS — I need help!\n📍 Lakeside, Southport\n' + svcBase + '/web/search/?api=1&query=-33.90000,18.42000';
  await bob.page.waitForFunction(([s, t]) => window.rooms.get(s).msgs.some((m) => m.text === t), [TRIP, sosText], WAIT);
  const sos = await bob.page.evaluate(([s, t]) => window.rooms.get(s).msgs.find((m) => m.text === t).card, [TRIP, sosText]);
  assert.deepEqual(sos, { type: 'sos', lat: -33.9, lng: 18.42, acc: 12, label: 'Lakeside, Southport' });
  const share = await ann.page.evaluate((s) => window.vqLoc.LSHARE[s], TRIP);
  assert.ok(Math.abs(share.until - Date.now() - 3600000) < 60000, 'shared for an hour');
  await bob.page.locator('.loc-card.sos').waitFor(WAIT);
  await shot(bob, 'card-sos-desktop-light.png');
  await bob.page.setViewportSize({ width: 390, height: 844 });
  await bob.page.emulateMedia({ colorScheme: 'dark' });
  await shot(bob, 'card-phone-dark.png');
  await ann.close();
  await bob.close();
});

const until = (page, fn, arg) => untilIn(page, fn, arg, WAIT.timeout);

test('leaving one place and arriving at another at once: both alerts show, in order, each for its time (fake clock)', async () => {
  const ann = await person('Ann', 'annLOC06', HARBOUR);
  const bob = await person('Bob', 'bobLOC06', STATION, { clock: true });
  await allOnline([ann, bob]);
  await openTrip(bob);
  const work = { id: 'plWork', name: 'Work', lat: STATION[0], lng: STATION[1], r: 150 };
  const home = { id: 'plHome', name: 'Home', lat: HOME[0], lng: HOME[1], r: 150 };
  // what Ann's app sends: the chat's places, then her position at Work, then at Home
  const send = (o) => ann.page.evaluate(([s, obj]) => window.rooms.get(s).send({ from: window.me.id, name: window.me.name, ts: Date.now(), ...obj }), [TRIP, o]);
  await send({ t: 'places', v: 7, list: [work, home] });
  await bob.page.waitForFunction((s) => window.rooms.get(s).chat.placesV === 7, TRIP, WAIT);
  await send({ t: 'loc', lat: work.lat, lng: work.lng, acc: 10 });
  await bob.page.waitForFunction(([s, id, lat]) => window.vqLoc.LOCS[s]?.[id]?.lat === lat, [TRIP, ann.id, work.lat], WAIT);

  // Bob's time holds still: only the test moves the toast on
  await bob.page.clock.pauseAt(await bob.page.evaluate(() => Date.now() + 1000));
  await send({ t: 'loc', lat: home.lat, lng: home.lng, acc: 10 });
  const LEFT = '🚶 Ann left Work';
  const ARRIVED = '📍 Ann arrived at Home';
  // the lines on screen, oldest first: the earlier ones above, then the toast's own text
  const onScreen = () => bob.page.evaluate(() => {
    const t = document.getElementById('toast');
    if (!t?.classList.contains('show')) return [];
    return [...(t.dataset.earlier ? t.dataset.earlier.split('\n') : []), t.textContent];
  });
  await until(bob.page, (t) => document.querySelector('#toast.show')?.textContent === t, ARRIVED);
  // [ms on, the lines on screen]
  const steps = [[0, [LEFT, ARRIVED]], [3199, [LEFT, ARRIVED]], [1, []]];
  for (const [ms, want] of steps) {
    await bob.page.clock.runFor(ms);
    assert.deepEqual(await onScreen(), want, 'after ' + ms + ' ms more');
  }
  await ann.close();
  await bob.close();
});

test('a share "For 15 minutes" ends by itself (fake clock): "off" goes out and the other side sees it stopped', async () => {
  const cyd = await person('Cyd', 'cydLOC04', HARBOUR, { clock: true });
  const bob = await person('Bob', 'bobLOC04', STATION);
  await allOnline([cyd, bob]);
  await openTrip(cyd);
  await openTrip(bob);
  await locationMenu(cyd, 'Share live location');
  await cyd.page.getByRole('button', { name: 'For 15 minutes' }).click();
  await bob.page.waitForFunction(([s, id]) => !!window.vqLoc.LOCS[s]?.[id], [TRIP, cyd.id], WAIT);
  await bob.page.locator('#locBar').getByText('Live location: Cyd').waitFor(WAIT);
  await cyd.page.locator('.loc-live.on').getByText('You are sharing until').waitFor(WAIT);

  // fourteen minutes on, the share still runs
  await cyd.page.clock.fastForward(14 * 60000);
  assert.ok(await cyd.page.evaluate((s) => !!window.vqLoc.LSHARE[s], TRIP));
  // past fifteen minutes the 30 s clock ends it (and retries "off" if no broker was ready)
  await cyd.page.clock.fastForward(60000);
  for (let i = 0; i < 100 && !(await cyd.page.evaluate(() => window.sentLocs.some((o) => o.off && o.ok))); i++) {
    const ready = await cyd.page.evaluate((s) => window.rooms.get(s).anyReady(), TRIP);
    await cyd.page.clock.fastForward(ready ? 30000 : 500);
    await new Promise((r) => setTimeout(r, 50));
  }
  const off = await cyd.page.evaluate(() => window.sentLocs.find((o) => o.off && o.ok));
  assert.deepEqual({ t: off.t, from: off.from, off: off.off, keys: Object.keys(off).sort() }, { t: 'loc', from: cyd.id, off: true, keys: ['at', 'from', 'off', 'ok', 'sts', 't'] });
  assert.deepEqual(await cyd.page.evaluate(() => window.vqLoc.LSHARE), {});
  assert.ok(await cyd.page.evaluate(() => window.__toasts.includes('Stopped sharing your location')));
  await until(cyd.page, () => document.querySelector('.loc-live')?.textContent.includes('Sharing ended'));
  await bob.page.waitForFunction(([s, id]) => window.vqLoc.LOCS[s][id].off === true, [TRIP, cyd.id], WAIT);
  await bob.page.waitForFunction(() => document.getElementById('locBar').hidden, null, WAIT);
  await bob.page.locator('.loc-live').getByText('Sharing ended').waitFor(WAIT);
  await cyd.close();
  await bob.close();
});

test('sending rules (fake clock): a 20 m move within two minutes sends nothing, the 30 s clock still sends after 110 s, a real move sends at once', async () => {
  const dan = await person('Dan', 'danLOC05', HARBOUR, { clock: true });
  await dan.page.clock.pauseAt(await dan.page.evaluate(() => Date.now() + 1000));
  const count = () => sent(dan).then((l) => l.filter((o) => !o.off).length);
  // tries count too: a quiet stretch must not pass only because no broker was ready
  const tries = () => dan.page.evaluate(() => window.sentLocs.filter((o) => o.t === 'loc' && !o.off).length);
  await dan.page.evaluate((s) => window.vqLoc.locStart(window.rooms.get(s), 0), TRIP);
  await until(dan.page, () => window.sentLocs.some((o) => o.t === 'loc' && o.ok));
  assert.equal(await count(), 1);

  await dan.page.clock.runFor(25000);
  const north20 = [HARBOUR[0] + 20 / 111320, HARBOUR[1]];
  await dan.moveTo(...north20);
  await until(dan.page, (a) => window.vqLoc.lastPos().lat === Math.round(a * 1e5) / 1e5, north20[0]);
  assert.equal(await tries(), 1, 'a 20 m move sends nothing');
  await dan.page.clock.runFor(80000); // 105 s after the send
  assert.equal(await tries(), 1, 'quiet until 110 s have passed');
  // A tick between 110 s and 140 s forces a send. Jumps of the held clock can make the MQTT
  // client give up on a ping whose answer is still on its way; a send that found no broker
  // ready is tried again by the next tick, so the clock moves on while the room reconnects.
  // the reconnection runs on the held clock too, so the clock moves while waiting for it
  const online = async () => {
    for (let i = 0; i < 300; i++) {
      if (await dan.page.evaluate((s) => window.rooms.get(s).anyReady(), TRIP)) return;
      await dan.page.clock.runFor(500);
      await new Promise((r) => setTimeout(r, 20));
    }
    throw new Error('the room did not reconnect');
  };
  await dan.page.clock.runFor(35000);
  for (let i = 0; i < 8 && (await count()) < 2; i++) {
    await online();
    await dan.page.clock.runFor(30000);
  }
  const second = (await sent(dan))[1];
  assert.equal(second.lat, Math.round(north20[0] * 1e5) / 1e5);

  // 200 m on, 25 s after that send: goes at once; 100 m more right after: waits for the next tick
  await online();
  await dan.page.clock.runFor(25000);
  await online();
  await dan.moveTo(HARBOUR[0] + 220 / 111320, HARBOUR[1]);
  await until(dan.page, () => window.sentLocs.filter((o) => o.t === 'loc' && o.ok).length === 3);
  await dan.moveTo(HARBOUR[0] + 320 / 111320, HARBOUR[1]);
  await until(dan.page, (a) => window.vqLoc.lastPos().lat === Math.round(a * 1e5) / 1e5, HARBOUR[0] + 320 / 111320);
  assert.equal(await tries(), (await dan.page.evaluate(() => window.sentLocs.filter((o) => o.t === 'loc' && !o.off && !o.ok).length)) + 3, 'never within 20 s of the last send');
  for (let i = 0; i < 8 && (await count()) < 4; i++) {
    await online();
    await dan.page.clock.runFor(30000);
  }
  const sends = await sent(dan);
  for (let i = 1; i < sends.length; i++) assert.ok(sends[i].at - sends[i - 1].at >= 20000, 'sends at least 20 s apart');
  await dan.close();
});

test('a tile server that fails: tiles retry from the next source and the map switches after four failures; the map type menu', async () => {
  const before = hits.bad;
  const eve = await person('Eve', 'eveLOC06', HARBOUR, { badStreets: true });
  await eve.page.evaluate((s) => window.vqLoc.locOpen(window.rooms.get(s)), TRIP);
  await tilesDrawn(eve);
  const srcs = () => eve.page.evaluate(() => [...document.querySelectorAll('.lv-map .tmap-tile')].map((i) => new URL(i.src).pathname.split('/')[1]));
  await eve.page.waitForFunction(() => [...document.querySelectorAll('.lv-map .tmap-tile')].every((i) => i.src.includes('/hot/')), null, WAIT);
  assert.ok(hits.bad - before >= 4, `${hits.bad - before} failed tiles`);
  assert.equal(await eve.page.locator('.lv-map .tmap-attr').innerText(), '© OpenStreetMap contributors · tiles HOT, OSM France');
  // a card drawn later starts from the working source
  await eve.page.getByRole('button', { name: 'Back' }).click();
  await openTrip(eve);
  const failedBefore = hits.bad;
  await eve.page.evaluate((s) => window.vqLoc.locSendOnce(window.rooms.get(s), 'loc'), TRIP);
  await eve.page.waitForFunction(() => [...document.querySelectorAll('.loc-card .tmap-tile.ok')].length > 0, null, WAIT);
  assert.equal(hits.bad, failedBefore);
  // choosing "Topographic" draws from that source and is remembered
  await eve.page.evaluate((s) => window.vqLoc.locOpen(window.rooms.get(s)), TRIP);
  await eve.page.getByRole('button', { name: 'Map type' }).click();
  await eve.page.getByRole('menuitem', { name: 'Topographic' }).click();
  await tilesDrawn(eve);
  assert.ok((await srcs()).every((s) => s === 'ok'));
  assert.equal(await eve.page.evaluate(() => JSON.parse(localStorage.getItem('vq.mapstyle'))), 'topo');
  assert.match(await eve.page.locator('.lv-map .tmap-attr').innerText(), /OpenTopoMap/);

  // moving by hand: my dot follows a drag, a 3 px wobble moves nothing; buttons, double click and wheel zoom in steps
  const zoomNow = () => eve.page.evaluate(() => Number(new URL(document.querySelector('.lv-map .tmap-layer:last-child .tmap-tile').src).pathname.split('/')[2]));
  const dot = () => eve.page.locator('.lm-me').boundingBox();
  await eve.page.locator('.lm-me').waitFor(WAIT);
  const box = await eve.page.locator('.lv-map').boundingBox();
  const [x, y] = [box.x + 200, box.y + 200];
  const d0 = await dot();
  await eve.page.mouse.move(x, y);
  await eve.page.mouse.down();
  await eve.page.mouse.move(x + 3, y + 2);
  await eve.page.mouse.up();
  assert.deepEqual(await dot(), d0, 'a wobble under 5 px is no drag');
  await eve.page.mouse.move(x, y);
  await eve.page.mouse.down();
  for (let i = 1; i <= 5; i++) await eve.page.mouse.move(x + 20 * i, y + 10 * i);
  await eve.page.mouse.up();
  await eve.page.waitForFunction(([l, t]) => {
    const r = document.querySelector('.lm-me').getBoundingClientRect();
    return Math.abs(r.left - l) < 1 && Math.abs(r.top - t) < 1;
  }, [d0.x + 100, d0.y + 50], WAIT);
  const z0 = await zoomNow();
  await eve.page.getByRole('button', { name: 'Zoom out' }).click();
  await tilesDrawn(eve);
  assert.equal(await zoomNow(), z0 - 1);
  await eve.page.mouse.dblclick(x, y);
  await tilesDrawn(eve);
  assert.equal(await zoomNow(), z0);
  await eve.page.mouse.move(x, y);
  await eve.page.mouse.wheel(0, 120);
  await tilesDrawn(eve);
  assert.equal(await zoomNow(), z0 - 1);
  await eve.close();
});

test('what arrives is held to its bounds: junk "loc" dropped, values bounded, "since" kept within 60 m, old "places" ignored, fuzzed objects never throw', async () => {
  const bob = await person('Bob', 'bobLOC07', STATION);
  const out = await bob.page.evaluate((s) => {
    const room = window.rooms.get(s);
    const L = () => window.vqLoc.LOCS[s] || {};
    const now = Date.now();
    room.chat.meta = { v: 1, admins: [], removed: ['gone0001'] };
    const give = (o) => room.handle(o);
    const res = {};
    // bad coordinates and bad senders never make a record
    const bad = [
      { lat: 86, lng: 0 }, { lat: -85.0001, lng: 0 }, { lat: 0, lng: 180.5 }, { lat: NaN, lng: 1 }, { lat: Infinity, lng: 1 },
      { lat: '10', lng: '20' }, { lat: null, lng: 3 }, {}, { lat: [1], lng: { x: 1 } },
    ];
    bad.forEach((c, i) => give({ t: 'loc', from: 'bad0000' + i, name: 'B', ...c }));
    give({ t: 'loc', from: 'gone0001', lat: 1, lng: 1 });
    give({ t: 'loc', from: window.me.id, lat: 1, lng: 1 });
    give({ t: 'loc', lat: 1, lng: 1 });
    res.kept = Object.keys(L());
    // bounds
    give({ t: 'loc', from: 'zed00001', name: 'Z'.repeat(90), color: 'red; x', lat: 10.123456789, lng: 20.987654321, acc: 1e9, spd: 1000, bat: 150, chg: 'yes', ts: now + 3600000, until: -4 });
    res.zed = L().zed00001;
    give({ t: 'loc', from: 'yan00001', name: 'Yan', lat: 1, lng: 2, acc: -5, spd: -3, bat: 'full', ts: 'x' });
    res.yan = L().yan00001;
    // "since": kept while moving under 60 m, new after a longer move, new after a stop
    const at = (dLat, ts) => give({ t: 'loc', from: 'xia00001', name: 'Xia', lat: 40 + dLat, lng: 5, acc: 5, ts });
    at(0, now - 60000);
    at(50 / 111320, now - 30000);
    res.since1 = L().xia00001.since;
    at(120 / 111320, now - 10000);
    res.since2 = L().xia00001.since;
    give({ t: 'loc', from: 'xia00001', off: true });
    res.off = { off: L().xia00001.off, offAt: typeof L().xia00001.offAt };
    at(120 / 111320, now - 5000);
    res.since3 = L().xia00001.since;
    // an older fix than the one held (a late copy) changes nothing
    at(0, now - 9000);
    res.afterLate = L().xia00001.lat;
    // places: only a newer version replaces the list
    const list = (name) => [{ id: 'p1', name, lat: 1, lng: 2, r: 150 }];
    give({ t: 'places', from: 'zed00001', v: 100, list: list('First') });
    give({ t: 'places', from: 'zed00001', v: 100, list: list('Equal') });
    give({ t: 'places', from: 'zed00001', v: 99, list: list('Older') });
    give({ t: 'places', from: 'gone0001', v: 500, list: list('Removed member') });
    res.places1 = room.chat.places.map((p) => p.name).join();
    give({
      t: 'places', from: 'zed00001', v: 101,
      list: [
        { id: 'a', name: 'Ok', lat: 1, lng: 1, r: 5 }, { id: 'b', name: '', lat: 1, lng: 1 }, { name: 'No id', lat: 1, lng: 1 },
        { id: 'c', name: 'Far', lat: 95, lng: 1 }, { id: 'd'.repeat(30), name: 'N'.repeat(60), lat: 1, lng: 1, r: 99999 }, 'junk', null,
      ],
    });
    res.places2 = room.chat.places;
    // fuzz: random objects of the three kinds never throw and never leave a bad record
    const pick = (a) => a[Math.floor(Math.random() * a.length)];
    const vals = [0, -1, 1e308, -1e308, NaN, 85, -85, 180, 181, '1', '', null, undefined, true, [], {}, { lat: 1 }, 'x'.repeat(200), 1.5, 45.123];
    let threw = 0;
    const before = window.vqHooks;
    for (let i = 0; i < 3000; i++) {
      const o = { t: pick(['loc', 'locq', 'places']) };
      for (const k of ['from', 'name', 'color', 'lat', 'lng', 'acc', 'spd', 'ts', 'until', 'bat', 'chg', 'off', 'v', 'list']) {
        if (Math.random() < 0.6) o[k] = k === 'from' ? pick(['f' + (i % 7), ...vals]) : k === 'list' ? [pick(vals), { id: pick(vals), name: pick(vals), lat: pick(vals), lng: pick(vals), r: pick(vals) }] : pick(vals);
      }
      try {
        window.vqLoc && room.handle(o);
      } catch {
        threw++;
      }
    }
    res.threw = threw + (before === window.vqHooks ? 0 : 1);
    res.badRecords = Object.values(L()).filter((r) => !r.off && !(Number.isFinite(r.lat) && Math.abs(r.lat) <= 85 && Number.isFinite(r.lng) && Math.abs(r.lng) <= 180 && r.acc >= 0 && r.acc <= 99999 && r.spd >= 0 && r.spd <= 400 && r.ts <= Date.now() && typeof r.name === 'string' && r.name.length <= 40 && /^#[0-9a-f]{6}$/i.test(r.color))).length;
    res.badPlaces = room.chat.places.filter((p) => !(p.id && p.name && p.r >= 50 && p.r <= 2000 && Math.abs(p.lat) <= 85)).length;
    res.now = now;
    return res;
  }, TRIP);
  assert.deepEqual(out.kept, []);
  assert.deepEqual(
    { ...out.zed, ts: out.zed.ts >= out.now && out.zed.ts <= out.now + 5000, since: out.zed.since === out.zed.ts },
    { lat: 10.12346, lng: 20.98765, acc: 99999, spd: 400, bat: 100, name: 'Z'.repeat(40), color: '#4a9bd8', until: 0, ts: true, since: true },
  );
  assert.equal(out.zed.chg, undefined);
  assert.deepEqual({ acc: out.yan.acc, spd: out.yan.spd, bat: out.yan.bat }, { acc: 0, spd: 0, bat: undefined });
  assert.equal(out.since1, out.now - 60000, 'a 50 m move keeps "since"');
  assert.equal(out.since2, out.now - 10000, 'a 120 m move starts a new stay');
  assert.deepEqual(out.off, { off: true, offAt: 'number' });
  assert.equal(out.since3, out.now - 5000, 'sharing again starts a new stay');
  assert.equal(out.afterLate, 40.00108);
  assert.equal(out.places1, 'First');
  assert.deepEqual(out.places2, [
    { id: 'a', name: 'Ok', lat: 1, lng: 1, r: 50 },
    { id: 'd'.repeat(20), name: 'N'.repeat(40), lat: 1, lng: 1, r: 2000 },
  ]);
  assert.equal(out.threw, 0);
  assert.equal(out.badRecords, 0);
  assert.equal(out.badPlaces, 0);
  await bob.close();
});

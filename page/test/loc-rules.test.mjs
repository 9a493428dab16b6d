// Location sharing, the rules without a browser: distances and texts, when positions go out,
// how received positions and place lists are bounded, places, place names and message texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  lmeters, ldist, lago, shouldSend, tickForces, posFromFix, cleanLoc, sinceFor, isLive, cleanPlace, cleanPlaces,
  acceptPlaces, nextPlacesV, insidePlace, placeIn, osmName, secondName, geoKey, oneOffMsg, liveMsg, shareToast, coordsLine,
  arriveText, leaveText, sosSentText, PLACES_MAX,
} from '../src/loc/rules.js';
import { pickUrls, DEFAULT_GEOCODE, webMapLink, routeLink, osmReverseUrl, secondReverseUrl } from '../src/loc/settings.js';

const north = (p, m) => ({ ...p, lat: p.lat + m / 111194.9 });
const A = { lat: 52.52, lng: 13.405 };

// A fuzz value: numbers at the edges, texts, nesting, prototypes.
const JUNK = [
  0, -0, 1, -1, 0.5, 85, -85, 85.0001, 180, -180, 180.1, 1e308, -1e308, NaN, Infinity, -Infinity, '', '1', 'x'.repeat(500),
  null, undefined, true, false, [], [1, 2], {}, { lat: 1, lng: 2 }, '__proto__', { __proto__: { lat: 1 } }, () => 1,
];
const pick = (a) => a[Math.floor(Math.random() * a.length)];
function junkObject(keys) {
  const o = {};
  for (const k of keys) if (Math.random() < 0.7) o[k] = pick(JUNK);
  return o;
}

test('distance: haversine on a 6371 km sphere', () => {
  const cases = [
    [A, A, 0],
    [{ lat: 0, lng: 0 }, { lat: 0, lng: 1 }, 111194.9],
    [{ lat: 0, lng: 0 }, { lat: 1, lng: 0 }, 111194.9],
    [{ lat: 51.5007, lng: -0.1246 }, { lat: 40.6892, lng: -74.0445 }, 5574840],
    [{ lat: 0, lng: 179.9 }, { lat: 0, lng: -179.9 }, 22239],
    [{ lat: 85, lng: 0 }, { lat: -85, lng: 180 }, 20015087],
  ];
  for (const [a, b, want] of cases) {
    const got = lmeters(a, b);
    assert.ok(Math.abs(got - want) <= Math.max(1, want * 1e-4), `${JSON.stringify([a, b])}: ${got} vs ${want}`);
    assert.equal(lmeters(b, a), got, 'symmetric');
  }
  assert.ok(Math.abs(lmeters(A, north(A, 20)) - 20) < 0.01);
});

test('distance and age texts', () => {
  const dist = [[0, '0 m'], [4, '0 m'], [5, '10 m'], [994, '990 m'], [999, '1000 m'], [1000, '1.0 km'], [1049, '1.0 km'], [9949, '9.9 km'], [9999, '10.0 km'], [10000, '10 km'], [123456, '123 km'], [-5, '0 m'], [NaN, '0 m']];
  for (const [m, want] of dist) assert.equal(ldist(m), want, String(m));
  const now = new Date(2025, 2, 14, 15, 30).getTime();
  const ages = [
    [now, 'just now'], [now - 59999, 'just now'], [now + 5000, 'just now'], [now - 60000, '1 min ago'], [now - 90000, '2 min ago'],
    [now - 59 * 60000, '59 min ago'], [now - 3599999, '60 min ago'], [now - 3600000, 'at 14:30'], [now - 86399999, 'at 15:30'],
    [now - 86400000, '13 Mar 15:30'], [now - 40 * 86400000, '2 Feb 15:30'],
  ];
  for (const [ts, want] of ages) assert.equal(lago(ts, now, 'en-GB'), want, `${(now - ts) / 1000} s`);
});

test('sending: never within 20 s, not for a move under 25 m while the last send is younger than 2 min, always when forced', () => {
  const t0 = 1_700_000_000_000;
  const last = { at: t0, ...A };
  const cases = [
    // [ms since the last send, metres moved, forced, sends]
    [0, 0, true, true],
    [1000, 500, false, false],
    [19999, 5000, false, false],
    [20000, 20, false, false],
    [20000, 25, false, true],
    [25000, 20, false, false],
    [119999, 24.9, false, false],
    [120000, 0, false, true],
    [500000, 0, false, true],
    [5000, 0, true, true],
  ];
  for (const [age, moved, force, want] of cases) {
    assert.equal(shouldSend({ now: t0 + age, force, last, pos: north(A, moved) }), want, `${age} ms, ${moved} m, forced ${force}`);
  }
  assert.equal(shouldSend({ now: t0, force: false, last: null, pos: A }), true, 'the first position goes out');
  assert.equal(shouldSend({ now: t0, force: true, last: null, pos: null }), false, 'nothing without a position');
  // the 30 s clock forces a send once the last one is over 110 s old
  for (const [age, want] of [[0, false], [110000, false], [110001, true], [1e9, true]]) assert.equal(tickForces(t0 + age, last), want, String(age));
  assert.equal(tickForces(t0, null), true);
});

test('my position from a fix: five decimals, whole metres, km/h, never a later time than now', () => {
  const now = 1_700_000_000_000;
  assert.deepEqual(posFromFix({ latitude: 52.123456789, longitude: -0.000004, accuracy: 12.6, speed: 10 }, now - 500, now), { lat: 52.12346, lng: -0, acc: 13, ts: now - 500, spd: 36 });
  assert.deepEqual(posFromFix({ latitude: 1, longitude: 2, accuracy: null, speed: -1 }, now + 9999, now), { lat: 1, lng: 2, acc: 0, ts: now, spd: 0 });
  assert.equal(posFromFix({ latitude: 89, longitude: 2 }, now, now), null);
  assert.equal(posFromFix(null, now, now), null);
  for (let i = 0; i < 2000; i++) {
    const p = posFromFix(junkObject(['latitude', 'longitude', 'accuracy', 'speed']), pick(JUNK), now);
    if (p) assert.ok(Math.abs(p.lat) <= 85 && Math.abs(p.lng) <= 180 && p.acc >= 0 && p.spd >= 0 && p.spd <= 400 && p.ts <= now);
  }
});

test('a received position is bounded, or dropped when its coordinates are unusable (fuzzed)', () => {
  const now = 1_700_000_000_000;
  const good = cleanLoc({ lat: 10.123456789, lng: -20.5, acc: 1e9, spd: 999, ts: now + 1000, until: now + 5, bat: 100.4, chg: true, name: ' Ann ', color: '#A1B2C3' }, now);
  assert.deepEqual(good, { lat: 10.12346, lng: -20.5, acc: 99999, spd: 400, ts: now, until: now + 5, bat: 100, chg: true, name: 'Ann', color: '#A1B2C3' });
  assert.deepEqual(cleanLoc({ lat: 0, lng: 0, acc: -3, spd: 'fast', ts: -5, until: -1, bat: -7, chg: 1, name: 5, color: 'url(x)' }, now), {
    lat: 0, lng: 0, acc: 0, spd: 0, ts: now, until: 0, bat: 0, name: 'Guest', color: '#4a9bd8',
  });
  for (const [lat, lng] of [[85.00001, 0], [-86, 0], [0, 180.00001], [0, -181], ['1', 2], [NaN, 0], [0, Infinity], [null, 0], [undefined, undefined]]) {
    assert.equal(cleanLoc({ lat, lng }, now), null, `${lat}, ${lng}`);
  }
  assert.equal(cleanLoc(null, now), null);
  assert.equal(cleanLoc('loc', now), null);
  const keys = ['lat', 'lng', 'acc', 'spd', 'ts', 'until', 'bat', 'chg', 'name', 'color'];
  for (let i = 0; i < 5000; i++) {
    const r = cleanLoc(junkObject(keys), now);
    if (!r) continue;
    assert.ok(Math.abs(r.lat) <= 85 && Math.abs(r.lng) <= 180 && Number.isInteger(r.acc) && r.acc >= 0 && r.acc <= 99999);
    assert.ok(Number.isInteger(r.spd) && r.spd >= 0 && r.spd <= 400 && r.ts <= now && r.until >= 0);
    assert.ok(r.bat === undefined || (Number.isInteger(r.bat) && r.bat >= 0 && r.bat <= 100));
    assert.ok(typeof r.name === 'string' && r.name.length <= 40 && /^#[0-9a-fA-F]{6}$/.test(r.color));
  }
});

test('"since" stays while the person shares and moved less than 60 m', () => {
  const now = 1_700_000_000_000;
  const prev = { ...A, ts: now - 5000, since: now - 600000, until: 0 };
  const cases = [
    [prev, north(A, 59), now - 600000],
    [prev, north(A, 61), now],
    [{ ...prev, off: true }, north(A, 5), now],
    [{ ...prev, until: now - 1 }, north(A, 5), now],
    [{ ...prev, since: undefined }, north(A, 5), now - 5000],
    [null, A, now],
  ];
  for (const [p, at, want] of cases) assert.equal(sinceFor(p, { ...at, ts: now }, now), want, JSON.stringify(p));
  assert.equal(isLive({ until: now + 1 }, now), true);
  assert.equal(isLive({ until: now }, now), false);
  assert.equal(isLive(undefined, now), false);
});

test('places: bounded entries, the newest 30, and only a newer version replaces the list (fuzzed)', () => {
  assert.deepEqual(cleanPlace({ id: 'abcdefgh', name: '  Home  ', lat: 52.123456789, lng: 13.1, r: 151.4 }), { id: 'abcdefgh', name: 'Home', lat: 52.12346, lng: 13.1, r: 151 });
  assert.deepEqual(cleanPlace({ id: 'x'.repeat(30), name: 'n'.repeat(50), lat: 0, lng: 0, r: 1 }), { id: 'x'.repeat(20), name: 'n'.repeat(40), lat: 0, lng: 0, r: 50 });
  assert.equal(cleanPlace({ id: 'a', name: 'A', lat: 0, lng: 0, r: 'big' }).r, 150);
  assert.equal(cleanPlace({ id: 'a', name: 'A', lat: 0, lng: 0, r: 1e9 }).r, 2000);
  for (const bad of [{ name: 'A', lat: 0, lng: 0 }, { id: 'a', lat: 0, lng: 0 }, { id: 'a', name: '   ', lat: 0, lng: 0 }, { id: 'a', name: 'A', lat: 90, lng: 0 }, { id: 5, name: 'A', lat: 0, lng: 0 }]) {
    assert.equal(cleanPlace(bad), null, JSON.stringify(bad));
  }
  const many = Array.from({ length: 40 }, (_, i) => ({ id: 'p' + i, name: 'P' + i, lat: 1, lng: 1 }));
  const kept = cleanPlaces(many);
  assert.equal(kept.length, PLACES_MAX);
  assert.equal(kept[0].id, 'p10', 'the newest are kept');
  assert.deepEqual(cleanPlaces([{ id: 'a', name: 'Old', lat: 1, lng: 1 }, { id: 'b', name: 'B', lat: 1, lng: 1 }, { id: 'a', name: 'New', lat: 1, lng: 1 }]).map((p) => p.name), ['B', 'New']);

  const versions = [[undefined, 1, true], [0, 1, true], [100, 101, true], [100, 100, false], [100, 99, false], [100, '200', false], [100, NaN, false], [100, Infinity, false]];
  for (const [held, v, takes] of versions) assert.equal(!!acceptPlaces(held, { v, list: [] }), takes, `${held} → ${v}`);
  assert.deepEqual(acceptPlaces(5, { v: 6, list: 'x' }), { v: 6, list: [] });
  // a local change always passes the version held, even one from a clock running ahead
  assert.equal(nextPlacesV(5, 1000), 1000);
  assert.equal(nextPlacesV(5000, 1000), 5001);
  assert.equal(nextPlacesV(undefined, 1000), 1000);
  for (let i = 0; i < 3000; i++) {
    const list = Array.from({ length: Math.floor(Math.random() * 5) }, () => (Math.random() < 0.2 ? pick(JUNK) : junkObject(['id', 'name', 'lat', 'lng', 'r'])));
    const got = acceptPlaces(pick(JUNK), { v: pick(JUNK), list: Math.random() < 0.9 ? list : pick(JUNK) });
    if (!got) continue;
    for (const p of got.list) assert.ok(p.id && p.id.length <= 20 && p.name && p.name.length <= 40 && p.r >= 50 && p.r <= 2000 && Math.abs(p.lat) <= 85);
  }
});

test('inside a place: the radius plus 0.3 × the accuracy, the accuracy counted up to 150 m', () => {
  const place = { id: 'h', name: 'Home', ...A, r: 150 };
  const cases = [[149.9, 0, true], [150.1, 0, false], [179.9, 100, true], [180.1, 100, false], [194.9, 150, true], [195.1, 1000, false], [0, -50, true]];
  for (const [m, acc, want] of cases) assert.equal(insidePlace(place, { ...north(A, m), acc }), want, `${m} m, ±${acc}`);
  assert.equal(placeIn([{ ...place, id: 'far', lat: 0 }, place], north(A, 10)).id, 'h');
  assert.equal(placeIn([], A), null);
  assert.equal(arriveText('Ann', 'Home'), '📍 Ann arrived at Home');
  assert.equal(leaveText('Ann', 'Home'), '🚶 Ann left Home');
});

test('place names from the geocoders: road with number, suburb, town; at most two parts without repeats (fuzzed)', () => {
  const cases = [
    [{ address: { house_number: '5', road: 'Harbour Street', suburb: 'Old Town', city: 'Testville' } }, '5 Harbour Street, Old Town'],
    [{ address: { road: 'Main Road', city: 'Testville' } }, 'Main Road, Testville'],
    [{ address: { pedestrian: 'Market Walk', town: 'Smallton' } }, 'Market Walk, Smallton'],
    [{ address: { footway: 'Riverside Path', village: 'Brook' } }, 'Riverside Path, Brook'],
    [{ address: { amenity: 'Central Station', suburb: 'Mitte', city: 'Berlin' } }, 'Central Station, Berlin'],
    [{ address: { neighbourhood: 'Hill', county: 'Shire' } }, 'Hill, Shire'],
    [{ address: { suburb: 'Berlin', city: 'Berlin' } }, 'Berlin'],
    [{ address: { city: 'Paris' } }, 'Paris'],
    [{ address: {} }, ''],
    [{}, ''],
    [null, ''],
    [{ address: { road: 42, city: ['x'] } }, ''],
  ];
  for (const [json, want] of cases) assert.equal(osmName(json), want, JSON.stringify(json));
  assert.equal(secondName({ locality: 'Lakeside', city: 'Southport', principalSubdivision: 'South' }), 'Lakeside, Southport');
  assert.equal(secondName({ locality: 'Lakeside', principalSubdivision: 'South' }), 'Lakeside, South');
  assert.equal(secondName({ locality: 'Same', city: 'Same' }), 'Same');
  assert.equal(secondName('x'), '');
  const keys = ['house_number', 'road', 'pedestrian', 'footway', 'amenity', 'neighbourhood', 'quarter', 'suburb', 'city', 'town', 'village', 'county'];
  for (let i = 0; i < 3000; i++) {
    const n = osmName(Math.random() < 0.9 ? { address: junkObject(keys) } : pick(JUNK));
    const m = secondName(junkObject(['locality', 'city', 'principalSubdivision']));
    assert.ok(typeof n === 'string' && n.length <= 120 && typeof m === 'string' && m.length <= 120);
  }
  assert.equal(geoKey(52.123449, -0.00004), '52.1234,-0.0000');
});

test('location messages: texts and cards of every type', () => {
  const pos = { lat: 52.52, lng: 13.405, acc: 12 };
  const link = 'https://maps.example/search/?api=1&query=52.52000,13.40500';
  const cases = [
    ['loc', pos, 'Harbour Street', '📍 Location: Harbour Street\n' + link, { type: 'loc', ...pos, label: 'Harbour Street' }],
    ['loc', pos, '', '📍 Location: ' + link, { type: 'loc', ...pos, label: 'Location' }],
    ['checkin', pos, 'Home', '✅ Checked in: Home\n' + link, { type: 'loc', ...pos, label: 'Checked in · Home' }],
    ['checkin', pos, '', '✅ Checked in: ' + link, { type: 'loc', ...pos, label: 'Checked in' }],
    ['checkout', pos, 'Home', '🏁 Checked out: Home\n' + link, { type: 'loc', ...pos, label: 'Checked out · Home' }],
    ['checkout', null, '', '🏁 Checked out', null],
    ['sos', pos, 'Home', '🆘 SOS — I need help!\n📍 Home\n' + link, { type: 'sos', ...pos, label: 'Home' }],
    ['sos', null, '', '🆘 SOS — I need help!\n📍 (location not available)', null],
  ];
  for (const [type, p, name, text, card] of cases) assert.deepEqual(oneOffMsg(type, p, name, link), { text, card }, `${type} ${name}`);
  const until = new Date(2025, 0, 2, 9, 5).getTime();
  assert.deepEqual(liveMsg(until, 'en-GB'), { text: '📍 Live location: sharing until 09:05. Open the chat map to see it.', card: { type: 'live', until } });
  assert.deepEqual(liveMsg(0), { text: '📍 Live location: sharing until I turn it off. Open the chat map to see it.', card: { type: 'live', until: 0 } });
  assert.equal(shareToast(until, 'en-GB'), 'Sharing your location until 09:05');
  assert.equal(shareToast(0), 'Sharing your location until you stop');
  assert.equal(coordsLine(52.52, -0.1, 8), '52.52000, -0.10000 (±8 m)');
  assert.equal(sosSentText('Trip', true), 'SOS sent to Trip');
  assert.equal(sosSentText('Trip', false), 'SOS sent to Trip (without your location)');
});

test('service addresses: the built-in ones unless an override gives plain http(s) addresses (fuzzed)', () => {
  assert.deepEqual(pickUrls(DEFAULT_GEOCODE, { osm: 'http://127.0.0.1:9/rev', second: 'javascript:alert(1)' }), { osm: 'http://127.0.0.1:9/rev', second: DEFAULT_GEOCODE.second });
  assert.deepEqual(pickUrls(DEFAULT_GEOCODE, 'x'), DEFAULT_GEOCODE);
  for (let i = 0; i < 500; i++) {
    const got = pickUrls(DEFAULT_GEOCODE, junkObject(['osm', 'second']));
    assert.ok(/^https?:\/\//.test(got.osm) && /^https?:\/\//.test(got.second));
  }
  assert.equal(webMapLink(52.52, 13.405), 'https://www.google.com/maps/search/?api=1&query=52.52000,13.40500');
  assert.equal(routeLink(-1, 2), 'https://www.google.com/maps/dir/?api=1&destination=-1.00000,2.00000');
  const osm = new URL(osmReverseUrl(52.52, 13.405));
  assert.deepEqual(Object.fromEntries(osm.searchParams), { format: 'jsonv2', zoom: '18', addressdetails: '1', lat: '52.52', lon: '13.405' });
  const second = new URL(secondReverseUrl(-33.9, 18.42));
  assert.deepEqual(Object.fromEntries(second.searchParams), { localityLanguage: 'en', latitude: '-33.9', longitude: '18.42' });
});

// The safety tools' rules: when an SOS rings and the list of handled ones, the battery steps,
// the daily check's day, greeting and steps, when a trip has arrived, the settings record and
// its refusals, the power-button count and the fake call's texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SOS_DONE_MAX, addDone, arrived, batStep, batText, cleanSafe, cleanTrip, comingText, fakeName, fakeToast, fakeVoice,
  firstName, greeting, hhmm, mmss, okDayKey, okStep, okWarnText, powerPress, safeProblem, safetySecret, sosAge, sosAskText,
  SOS_QUIET_MS, namesLine, sosRepeats, sosRings, sosWhere, timeReached, tripLateText, tripStartText, withPlace,
} from '../src/safety/rules.js';

const MIN = 60000;
const NOW = Date.UTC(2026, 4, 10, 12, 0, 0);

test('an SOS rings only when it is someone else’s, fresh, not in a legacy copy and not handled', () => {
  const sos = { mid: 'm1', from: 'bob', mine: false, ts: NOW, card: { type: 'sos', lat: 1, lng: 2 } };
  const ctx = { myId: 'ann', legacy: false, now: NOW, done: [] };
  const cases = [
    ['fresh from someone else', sos, ctx, true],
    ['mine', { ...sos, mine: true }, ctx, false],
    ['mine from my other device', { ...sos, from: 'ann' }, ctx, false],
    ['a location card', { ...sos, card: { type: 'loc', lat: 1, lng: 2 } }, ctx, false],
    ['no card (sent without a position)', { ...sos, card: null }, ctx, false],
    ['legacy copy of the chat', sos, { ...ctx, legacy: true }, false],
    ['exactly 30 minutes old', { ...sos, ts: NOW - 30 * MIN }, ctx, true],
    ['31 minutes old', { ...sos, ts: NOW - 31 * MIN }, ctx, false],
    ['stamped a little in the future', { ...sos, ts: NOW + 5000 }, ctx, true],
    ['without a time', { ...sos, ts: undefined }, ctx, false],
    ['handled before', sos, { ...ctx, done: ['x', 'm1'] }, false],
    ['handled list unreadable', sos, { ...ctx, done: 'm1' }, true],
    ['before my identity is known', sos, { ...ctx, myId: '' }, true],
    ['arrived live, stamped 40 minutes back by a slow clock', { ...sos, ts: NOW - 40 * MIN }, { ...ctx, live: true }, true],
    ['arrived live a day late', { ...sos, ts: NOW - 24 * 60 * MIN }, { ...ctx, live: true }, true],
    ['arrived live, handled before', sos, { ...ctx, live: true, done: ['m1'] }, false],
    ['arrived live, mine from my other device', { ...sos, from: 'ann' }, { ...ctx, live: true }, false],
    ['arrived live in a legacy copy', sos, { ...ctx, live: true, legacy: true }, false],
    ['a catch-up or kept copy 40 minutes back', { ...sos, ts: NOW - 40 * MIN }, { ...ctx, live: false }, false],
  ];
  for (const [what, m, c, want] of cases) assert.equal(sosRings(m, c), want, what);
});

test('an unanswered alarm sounds again after 3 minutes of quiet while that is at most 30 minutes after its SOS', () => {
  const cases = [
    // [what, siren ended at, the alarms' SOS times, sounds again]
    ['the first siren ended', 3 * MIN, [0], true],
    ['the one that ends 27 minutes in restarts at 30', 27 * MIN, [0], true],
    ['ended 27 minutes and a second in', 27 * MIN + 1000, [0], false],
    ['an older alarm past its time, a newer one within', 40 * MIN, [0, 15 * MIN], true],
    ['every alarm past its time', 40 * MIN, [0, 5 * MIN], false],
    ['no alarm left', 3 * MIN, [], false],
    ['times that are not numbers', 3 * MIN, [NaN, null], false],
  ];
  for (const [what, end, sinces, want] of cases) assert.equal(sosRepeats(NOW + end, sinces.map((s) => (typeof s === 'number' ? NOW + s : s))), want, what);
  assert.equal(SOS_QUIET_MS, 3 * MIN);
});

test('the names of those asking for help, as read out', () => {
  const cases = [[[], ''], [['Ann'], 'Ann'], [['Ann', 'Bob'], 'Ann and Bob'], [['Ann', '', 'Cara'], 'Ann, Someone and Cara']];
  for (const [names, want] of cases) assert.equal(namesLine(names), want, names.join('|'));
});

test('the handled list keeps the newest 60 ids, oldest first, each once', () => {
  let list = [];
  for (let i = 0; i < 61; i++) list = addDone(list, 'id' + i);
  assert.equal(list.length, SOS_DONE_MAX);
  assert.equal(list[0], 'id1');
  assert.equal(list.at(-1), 'id60');
  // the 60 later ones pushed the first one out: it could ring again
  assert.equal(sosRings({ mid: 'id0', from: 'b', ts: NOW, card: { type: 'sos' } }, { myId: 'a', now: NOW, done: list }), true);
  list = addDone(list, 'id5');
  assert.equal(list.at(-1), 'id5');
  assert.equal(list.filter((x) => x === 'id5').length, 1);
  assert.deepEqual(addDone(null, 'a'), ['a']);
  assert.deepEqual(addDone([1, null, 'b'], 'a'), ['b', 'a']);
});

test('the alarm’s lines: age, place, first name and the texts', () => {
  const ages = [[0, 'just now'], [59999, 'just now'], [MIN, '1 min ago'], [89999, '1 min ago'], [90000, '2 min ago'], [29 * MIN, '29 min ago'], [-5000, 'just now']];
  for (const [d, want] of ages) assert.equal(sosAge(NOW - d, NOW), want, String(d));
  assert.equal(sosWhere({ label: 'Home', lat: 1, lng: 2 }), '📍 Home');
  assert.equal(sosWhere({ label: '  ', lat: 52.520006, lng: 13.404954 }), '📍 52.52001, 13.40495');
  assert.equal(sosWhere({ lat: -33.8688, lng: 151.2093 }), '📍 -33.86880, 151.20930');
  assert.equal(sosWhere(null), 'Location not available');
  assert.equal(firstName('  Ann Marie Smith '), 'Ann');
  assert.equal(firstName(''), '');
  assert.equal(comingText('Ann Smith'), "🚗 I saw your SOS, Ann. I'm coming!");
  assert.equal(sosAskText('Trip'), 'Everyone in “Trip” gets an SOS alert with your location, and your live location is shared for 1 hour.');
});

test('battery: each lower step is reported once; charging or 30 % start again', () => {
  // each case: readings [level, charging] one clock run apart → the levels reported
  const cases = [
    ['16 % then 4 %: one message, step 5', [[16, false], [4, false]], [4]],
    ['down through both steps', [[40, false], [16, false], [15, false], [14, false], [6, false], [5, false], [1, false]], [15, 5]],
    ['charging resets, falling again reports 15 % anew', [[14, false], [14, true], [13, false]], [14, 13]],
    ['30 % resets, 29 % does not', [[15, false], [29, false], [15, false], [30, false], [15, false]], [15, 15]],
    ['charging at a low level sends nothing', [[3, true], [3, true]], []],
    ['an unknown level changes nothing', [[NaN, false], [null, false], [10, false]], [10]],
  ];
  for (const [what, readings, want] of cases) {
    let last = 100;
    const sent = [];
    for (const [level, charging] of readings) {
      const r = batStep(level, charging, last);
      last = r.lvl;
      if (r.send) sent.push(level);
    }
    assert.deepEqual(sent, want, what);
  }
  assert.deepEqual(batStep(10, false, 'junk'), { lvl: 15, send: true });
  assert.equal(batText(4), '🔋 My phone battery is low (4%). I may go offline soon.');
});

test('daily check: the day key, the time reached, the greeting by hour', () => {
  assert.equal(okDayKey(new Date(2026, 0, 5, 23, 59)), '2026-1-5');
  assert.equal(okDayKey(new Date(2026, 10, 25)), '2026-11-25');
  const at = (hh, mm) => new Date(2026, 4, 10, hh, mm);
  const reached = [[at(8, 59), '09:00', false], [at(9, 0), '09:00', true], [at(23, 0), '09:00', true], [at(0, 0), '00:00', true], [at(12, 0), '9:00', false], [at(12, 0), '24:00', false]];
  for (const [d, t, want] of reached) assert.equal(timeReached(d, t), want, d.toString() + ' ' + t);
  const hours = [[0, 'morning'], [11, 'morning'], [12, 'afternoon'], [17, 'afternoon'], [18, 'evening'], [23, 'evening']];
  for (const [hr, part] of hours) assert.equal(greeting(hr, 'Ann Smith'), 'Good ' + part + ', Ann!');
  assert.equal(greeting(9, ''), 'Good morning!');
  assert.equal(hhmm(new Date(2026, 4, 10, 7, 5).getTime()), '07:05');
  assert.equal(okWarnText('Ann', new Date(2026, 4, 10, 9, 0).getTime()),
    '⚠️ Ann did not answer today’s “Are you OK?” check (asked at 09:00). Please call to make sure everything is fine.');
});

test('daily check: what each clock run does', () => {
  const day = (d) => okDayKey(d);
  const t = (hh, mm) => new Date(2026, 4, 10, hh, mm).getTime();
  const today = day(new Date(t(9, 0)));
  const asked = { day: today, asked: t(9, 0), answered: false, warned: false };
  const opts = (now) => ({ now, time: '09:00', waitMin: 60 });
  const cases = [
    ['before the time, nothing asked yet', null, t(8, 59), ''],
    ['the time reached', null, t(9, 0), 'ask'],
    ['the page was closed at the time: asked at the next run that day', { day: '2026-5-9', asked: t(9, 0) - 86400000, answered: true }, t(15, 30), 'ask'],
    ['asked, waiting', asked, t(9, 30), 'remind'],
    ['asked, exactly the wait', asked, t(10, 0), 'remind'],
    ['asked, past the wait', asked, t(10, 1), 'warn'],
    ['answered', { ...asked, answered: true }, t(11, 0), ''],
    ['warned once already', { ...asked, warned: true }, t(12, 0), ''],
    ['yesterday unanswered, before today’s time: still warned', { ...asked, day: '2026-5-9', asked: t(23, 30) - 86400000 }, t(1, 0), 'warn'],
    ['a broken record', { day: today, asked: 'x' }, t(12, 0), ''],
    ['the page closed all yesterday after asking: the warning first, the new question next', { ...asked, day: '2026-5-9', asked: t(9, 0) - 86400000 }, t(10, 0), 'warn'],
    ['the same, warned: today’s question', { ...asked, day: '2026-5-9', asked: t(9, 0) - 86400000, warned: true }, t(10, 0), 'ask'],
  ];
  for (const [what, rec, now, want] of cases) assert.equal(okStep(rec, opts(now)), want, what);
});

test('safe arrival: arrived within the larger of the radius and 120 m, plus half the accuracy', () => {
  const cases = [
    [100, { r: 150 }, 0, true],
    [150, { r: 150 }, 0, true],
    [151, { r: 150 }, 0, false],
    [170, { r: 150 }, 40, true],
    [171, { r: 150 }, 40, false],
    [120, { r: 50 }, 0, true],
    [121, { r: 50 }, 0, false],
    [900, { r: 1000 }, 0, true],
    [140, {}, 0, true],
    [160, { r: -5 }, 0, false],
  ];
  for (const [d, place, acc, want] of cases) assert.equal(arrived(d, place, acc), want, `${d} m, r ${place.r}, acc ${acc}`);
  const due = new Date(2026, 4, 10, 14, 30).getTime();
  assert.equal(tripStartText('Home', due), '🚶 I’m on my way to Home. I should arrive by 14:30. (Safe arrival is on)');
  assert.equal(tripLateText('Home', due), '⚠️ I have not arrived at Home yet (expected by 14:30).');
});

test('trip and settings records are held to their shape; refusals name what is missing', () => {
  assert.equal(cleanTrip(null), null);
  assert.equal(cleanTrip({ secret: 's', place: { name: 'Home', lat: 1 }, due: 5 }), null);
  assert.deepEqual(cleanTrip({ secret: 's', place: { name: ' Home ', lat: 1, lng: 2 }, due: 5, share: 1 }),
    { secret: 's', place: { name: 'Home', lat: 1, lng: 2, r: 150 }, due: 5, start: 5, warned: false, share: false });

  const def = cleanSafe(undefined);
  assert.deepEqual(def, { bat: { on: false, chats: [] }, ok: { on: false, time: '09:00', wait: 120, chat: '' }, hw: { on: false, chat: '' } });
  const odd = cleanSafe({ bat: { on: 'yes', chats: ['a', 'a', 3, ''] }, ok: { on: true, time: '25:00', wait: 90, chat: 7 }, hw: [] });
  assert.deepEqual(odd, { bat: { on: false, chats: ['a'] }, ok: { on: true, time: '09:00', wait: 120, chat: '' }, hw: { on: false, chat: '' } });

  const s = (patch) => {
    const x = cleanSafe({});
    for (const [k, v] of Object.entries(patch)) Object.assign(x[k], v);
    return x;
  };
  const cases = [
    [{}, ''],
    [{ bat: { on: true } }, 'Choose at least one chat for the battery alert'],
    [{ bat: { on: true, chats: ['a'] } }, ''],
    [{ bat: { on: false } , ok: { on: true } }, 'Choose the chat for the daily check'],
    [{ ok: { on: true, chat: 'a' } }, ''],
    [{ hw: { on: true } }, 'Choose the chat for the power button SOS'],
    [{ hw: { on: true, chat: 'b' } }, ''],
    [{ ok: { on: false, chat: '' }, hw: { on: false } }, ''],
  ];
  for (const [patch, want] of cases) assert.equal(safeProblem(s(patch)), want, JSON.stringify(patch));

  const all = s({ bat: { chats: ['c1', 'c2'] }, ok: { chat: 'o' }, hw: { chat: 'h' } });
  assert.equal(safetySecret(all, () => true), 'h');
  assert.equal(safetySecret(all, (x) => x !== 'h'), 'o');
  assert.equal(safetySecret(all, (x) => x === 'c1' || x === 'c2'), 'c1');
  assert.equal(safetySecret(all, () => false), '');
});

test('a safety message with a position names the place it lies in and links the map', () => {
  const link = 'https://maps.example/?api=1&query=1.00000,2.00000';
  assert.deepEqual(withPlace('hi', { lat: 1, lng: 2, acc: 9 }, 'Home', link), {
    text: 'hi\n📍 Home\n' + link,
    card: { type: 'loc', lat: 1, lng: 2, acc: 9, label: 'Home' },
  });
  assert.deepEqual(withPlace('hi', { lat: 1, lng: 2 }, '', link), {
    text: 'hi\n📍 ' + link,
    card: { type: 'loc', lat: 1, lng: 2, acc: 0, label: 'Last location' },
  });
});

test('power button: five presses within 4 s send, slower ones do not', () => {
  const run = (times) => {
    let held = [];
    let fired = 0;
    for (const t of times) {
      const r = powerPress(held, t);
      held = r.times;
      if (r.fire) fired++;
    }
    return fired;
  };
  assert.equal(run([0, 500, 1000, 1500, 2000]), 1);
  assert.equal(run([0, 1000, 2000, 3000, 3999]), 1);
  assert.equal(run([0, 1000, 2000, 3000, 4000]), 0);
  assert.equal(run([0, 900, 1800, 2700, 3600, 4500, 5400, 6300, 7200, 8100]), 2);
  assert.equal(run([0, 5000, 10000, 15000, 20000]), 0);
});

test('fake call: name, voice, toast and timer texts', () => {
  assert.equal(fakeName(''), 'Mom');
  assert.equal(fakeName('  Dad  '), 'Dad');
  assert.equal(fakeName('x'.repeat(40)).length, 30);
  assert.equal(fakeName(null), 'Mom');
  assert.equal(fakeVoice('mine'), 'mine');
  assert.equal(fakeVoice('shout'), 'talk');
  const toasts = [[5, '5 seconds'], [10, '10 seconds'], [30, '30 seconds'], [60, '1 min'], [300, '5 min']];
  for (const [s, part] of toasts) assert.equal(fakeToast(s), 'Your phone will ring in ' + part + '. You can lock the screen.');
  const times = [[0, '00:00'], [7.9, '00:07'], [65, '01:05'], [3600, '60:00'], [-3, '00:00'], [NaN, '00:00']];
  for (const [s, want] of times) assert.equal(mmss(s), want, String(s));
});

test('fuzz: records and messages of any shape never throw', () => {
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pick = (xs) => xs[Math.floor(rnd() * xs.length)];
  const leaf = () => pick([null, undefined, 0, -1, 1e308, NaN, Infinity, '', 'x', '09:00', '__proto__', true, false, [], {}]);
  const any = (depth = 0) => {
    if (depth > 3 || rnd() < 0.4) return leaf();
    if (rnd() < 0.3) return Array.from({ length: Math.floor(rnd() * 4) }, () => any(depth + 1));
    const o = {};
    for (const k of ['bat', 'ok', 'hw', 'on', 'chats', 'time', 'wait', 'chat', 'secret', 'place', 'name', 'lat', 'lng', 'r', 'due', 'card', 'type', 'ts', 'mid', 'label']) {
      if (rnd() < 0.35) o[k] = any(depth + 1);
    }
    return o;
  };
  for (let i = 0; i < 5000; i++) {
    const x = any();
    const s = cleanSafe(x);
    assert.equal(typeof safeProblem(s), 'string');
    assert.equal(typeof safetySecret(s, () => true), 'string');
    const trip = cleanTrip(x);
    assert.ok(trip === null || typeof trip.place.name === 'string');
    assert.equal(typeof sosRings(x, { myId: 'a', now: NOW, done: any() }), 'boolean');
    assert.equal(typeof sosWhere(x && x.card), 'string');
    assert.equal(typeof okStep(x, { now: NOW, time: '09:00', waitMin: 120 }), 'string');
    batStep(x && x.lat, x && x.on, x && x.wait);
  }
});

// The page's text formatting, checked against tables of cases. Local times are pinned to a
// zone with daylight saving so that day arithmetic across a 23-hour day is exercised.
process.env.TZ = 'Europe/Berlin';

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { clip, safeColor, colorFor, fmtTime, dayKey, dayLabel, fmtSize, fmtT, dateFmt, fmtDate, TIME_OPTS } from '../src/core/format.js';
import { COLORS, pickBrokers, pickIce, DEFAULT_BROKERS, DEFAULT_ICE } from '../src/core/constants.js';

const local = (y, mo, d, h = 12, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();

function table(name, fn, cases) {
  test(name, () => {
    for (const [input, want] of cases) {
      assert.deepEqual(fn(...input), want, `${name}(${input.map((v) => JSON.stringify(v)).join(', ')})`);
    }
  });
}

describe('clip', () => {
  table('cuts to n UTF-16 code units, null and undefined give the empty text', clip, [
    [[null, 5], ''],
    [[undefined, 5], ''],
    [['hello', 3], 'hel'],
    [['abc', 10], 'abc'],
    [[12345, 2], '12'],
    [[0, 5], '0'],
    [[false, 9], 'false'],
    [['😀x', 1], '\ud83d'],
    [['text', 0], ''],
  ]);
});

describe('colours', () => {
  table('safeColor accepts only "#" and six hex digits', safeColor, [
    [['#a1B2c3'], '#a1B2c3'],
    [['#000000'], '#000000'],
    [['#abc'], '#4a9bd8'],
    [['#1234567'], '#4a9bd8'],
    [[' #123456'], '#4a9bd8'],
    [['#12345g'], '#4a9bd8'],
    [['red'], '#4a9bd8'],
    [['#123456;background:url(x)'], '#4a9bd8'],
    [[null], '#4a9bd8'],
    [[0x123456], '#4a9bd8'],
  ]);

  table('colorFor sums the first code unit of each character, modulo 8', colorFor, [
    [[''], COLORS[0]],
    [[null], COLORS[0]],
    [['a'], COLORS[97 % 8]],
    [['ab'], COLORS[(97 + 98) % 8]],
    [['Family'], COLORS[2]], // 70 + 97 + 109 + 105 + 108 + 121 = 610
    // U+1F642 counts once, by its high surrogate 0xD83D (both units would give index 7)
    [['🙂'], COLORS[0xd83d % 8]],
  ]);

  test('the fallback colour is the fifth entry of COLORS', () => {
    assert.equal(COLORS.length, 8);
    assert.equal(COLORS[5], safeColor('nope'));
  });
});

describe('sizes and durations', () => {
  table('fmtSize switches unit at 1024, 1048576 and 1073741824 bytes', fmtSize, [
    [[0], '0 B'],
    [[1], '1 B'],
    [[1023], '1023 B'],
    [[1023.4], '1023 B'],
    [[1024], '1.0 KB'],
    [[1536], '1.5 KB'],
    [[921600], '900.0 KB'],
    [[1048575], '1024.0 KB'],
    [[1048576], '1.0 MB'],
    [[5.5 * 1048576], '5.5 MB'],
    [[1073741823], '1024.0 MB'],
    [[1073741824], '1.00 GB'],
    [[4294967296], '4.00 GB'],
    [[-5], '0 B'],
    [[NaN], '0 B'],
    [[undefined], '0 B'],
  ]);

  table('fmtT gives minutes and two-digit seconds', fmtT, [
    [[7], '0:07'],
    [[0], '0:00'],
    [[59.9], '0:59'],
    [[60], '1:00'],
    [[605], '10:05'],
    [[3600], '60:00'],
    [[-3], '0:00'],
    [[NaN], '0:00'],
  ]);
});

describe('days and times', () => {
  // ICU versions differ in the blank before AM/PM (space or narrow no-break space).
  const fmtTimePlain = (ms, locale) => fmtTime(ms, locale).replace(/\s/g, ' ');
  // More locales in polish-time.test.mjs.
  table('fmtTime: two-digit hours on a 24-hour clock, no leading zero on a 12-hour one', fmtTimePlain, [
    [[local(2025, 6, 1, 9, 5), 'en-GB'], '09:05'],
    [[local(2025, 6, 1, 21, 40), 'en-GB'], '21:40'],
    [[local(2025, 6, 1, 9, 5), 'en-US'], '9:05 AM'],
  ]);

  test('formatters are made once per locale and options, and agree with the Date methods', () => {
    assert.equal(dateFmt('en-GB', TIME_OPTS), dateFmt('en-GB', TIME_OPTS));
    assert.equal(dateFmt(undefined, TIME_OPTS), dateFmt(undefined, TIME_OPTS));
    assert.notEqual(dateFmt('en-GB', TIME_OPTS), dateFmt('en-US', TIME_OPTS));
    const day = { day: 'numeric', month: 'long' };
    const cases = [
      [local(2025, 6, 1, 9, 5), 'en-GB', TIME_OPTS, (d) => d.toLocaleTimeString('en-GB', TIME_OPTS)],
      [local(2025, 6, 1, 21, 40), 'de-DE', TIME_OPTS, (d) => d.toLocaleTimeString('de-DE', TIME_OPTS)],
      [local(2025, 6, 1, 21, 40), undefined, TIME_OPTS, (d) => d.toLocaleTimeString(undefined, TIME_OPTS)],
      [local(2025, 3, 30, 0, 15), 'en-US', day, (d) => d.toLocaleDateString('en-US', day)],
      [new Date(local(2025, 3, 30, 0, 15)), 'en-GB', day, (d) => d.toLocaleDateString('en-GB', day)],
    ];
    for (const [t, locale, opts, byDate] of cases) assert.equal(fmtDate(t, locale, opts), byDate(new Date(t)), `${t} ${locale}`);
    for (const bad of [NaN, undefined, 'soon', Infinity]) assert.equal(fmtTime(bad, 'en-GB'), 'Invalid Date', String(bad));
  });

  test('dayKey is equal within one local day and differs across local midnight', () => {
    assert.equal(dayKey(local(2025, 3, 30, 0, 1)), dayKey(local(2025, 3, 30, 23, 59)));
    assert.notEqual(dayKey(local(2025, 3, 30, 23, 59)), dayKey(local(2025, 3, 31, 0, 0)));
    assert.equal(dayKey(local(2025, 1, 9, 8)), '2025-01-09');
  });

  const now = local(2025, 6, 15, 10);
  // The day after the spring change: 30 March 2025 had only 23 hours in Berlin.
  const afterDst = local(2025, 3, 31, 0, 30);
  table('dayLabel names today and yesterday, else the date (year only when not this year)', dayLabel, [
    [[local(2025, 6, 15, 0, 0), now, 'en-GB'], 'Today'],
    [[local(2025, 6, 15, 23, 59), now, 'en-GB'], 'Today'],
    [[local(2025, 6, 14, 23, 59), now, 'en-GB'], 'Yesterday'],
    [[local(2025, 6, 14, 0, 0), now, 'en-GB'], 'Yesterday'],
    [[local(2025, 6, 13, 23, 59), now, 'en-GB'], '13 June'],
    [[local(2025, 1, 2), now, 'en-GB'], '2 January'],
    [[local(2024, 12, 31), now, 'en-GB'], '31 December 2024'],
    [[local(2024, 12, 31), now, 'en-US'], 'December 31, 2024'],
    [[local(2025, 3, 30, 0, 15), afterDst, 'en-GB'], 'Yesterday'],
    [[local(2025, 3, 29, 23, 45), afterDst, 'en-GB'], '29 March'],
    [[local(2026, 1, 1), local(2025, 12, 31, 23), 'en-GB'], '1 January 2026'],
  ]);
});

describe('deployment overrides', () => {
  table('pickBrokers keeps WebSocket URLs and falls back to the built-in three', pickBrokers, [
    [[undefined], [...DEFAULT_BROKERS]],
    [['wss://x.example/mqtt'], [...DEFAULT_BROKERS]],
    [[[]], [...DEFAULT_BROKERS]],
    [[['http://x.example', 42, null]], [...DEFAULT_BROKERS]],
    [[['ws://127.0.0.1:8883', ' wss://b.example:8884/mqtt ']], ['ws://127.0.0.1:8883', 'wss://b.example:8884/mqtt']],
    [[['wss://a.example', 'javascript:alert(1)']], ['wss://a.example']],
  ]);

  test('the built-in brokers are three secure WebSocket addresses on 8084/mqtt, 8884/mqtt and 8081', () => {
    const parts = DEFAULT_BROKERS.map((u) => new URL(u));
    assert.deepEqual(parts.map((u) => u.protocol), ['wss:', 'wss:', 'wss:']);
    assert.deepEqual(parts.map((u) => u.port + u.pathname), ['8084/mqtt', '8884/mqtt', '8081/']);
  });

  test('pickIce takes an RTCConfiguration with servers, else the built-in one', () => {
    assert.deepEqual(pickIce(undefined), JSON.parse(JSON.stringify(DEFAULT_ICE)));
    assert.deepEqual(pickIce({ iceServers: 'turn:x' }), JSON.parse(JSON.stringify(DEFAULT_ICE)));
    const own = { iceServers: [{ urls: 'turn:relay.example:3478', username: 'u', credential: 'c' }] };
    assert.deepEqual(pickIce(own), { ...own, bundlePolicy: 'max-bundle', iceCandidatePoolSize: 4 });
    assert.equal(pickIce({ ...own, bundlePolicy: 'balanced' }).bundlePolicy, 'balanced');
    // the built-in copy is a fresh object each time: a caller's change cannot leak
    pickIce(undefined).iceServers[1].username = 'changed';
    assert.equal(pickIce(undefined).iceServers[1].username, 'kestrelwindgumbo');
  });
});

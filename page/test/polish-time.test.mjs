// Times of day as people of each locale write them: a 12-hour clock without a leading zero
// ("9:05 PM"), a 24-hour clock with two digits ("09:05"). The locale's own words for AM and
// PM differ between ICU versions (Korean "오전" or "AM"), so those cases match a pattern;
// the digits never differ.
process.env.TZ = 'Europe/Berlin';

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { fmtTime, timeFmt, dateFmt, TIME_OPTS } from '../src/core/format.js';

const at = (h, m) => new Date(2025, 5, 1, h, m).getTime();
// Blanks before AM/PM vary (space, no-break space, narrow no-break space); direction marks
// around Arabic text are invisible. Both are taken out before comparing.
const plain = (s) => s.replace(/[\u200e\u200f\u061c]/g, '').replace(/\s/g, ' ');

const CASES = [
  // locale, hour, minute, what is shown
  ['en-US', 9, 5, /^9:05 AM$/],
  ['en-US', 21, 40, /^9:40 PM$/],
  ['en-US', 0, 5, /^12:05 AM$/],
  ['en-US', 12, 0, /^12:00 PM$/],
  ['en-GB', 9, 5, /^09:05$/],
  ['en-GB', 21, 40, /^21:40$/],
  ['en-GB', 0, 5, /^00:05$/],
  ['de-DE', 9, 5, /^09:05$/],
  ['de-DE', 21, 40, /^21:40$/],
  ['ko-KR', 9, 5, /^(오전|AM) ?9:05$/],
  ['ko-KR', 21, 40, /^(오후|PM) ?9:40$/],
  ['ar-EG', 9, 5, /^٩:٠٥ ص$/],
  ['ar-EG', 21, 40, /^٩:٤٠ م$/],
  ['en-AU', 9, 5, /^9:05 am$/i],
  ['ja-JP', 9, 5, /^09:05$/],
  // a person's own choice of clock, carried in the locale, wins over the language's habit
  ['en-US-u-hc-h23', 9, 5, /^09:05$/],
  ['en-GB-u-hc-h12', 21, 5, /^9:05 pm$/i],
  // an 11-hour clock counts 0 to 11: still no leading zero
  ['ja-JP-u-hc-h11', 0, 5, /^(午前|AM) ?0:05$/],
];

test('fmtTime follows the locale clock: 12-hour without a leading zero, 24-hour with two digits', () => {
  for (const [locale, h, m, want] of CASES) {
    const shown = plain(fmtTime(at(h, m), locale));
    assert.match(shown, want, `${locale} ${h}:${m}`);
  }
});

test('fmtTime takes a Date as well as milliseconds; no valid time gives "Invalid Date"', () => {
  assert.equal(fmtTime(new Date(at(21, 40)), 'en-GB'), '21:40');
  for (const bad of [NaN, undefined, 'soon', Infinity, {}, new Date(NaN)]) assert.equal(fmtTime(bad, 'en-US'), 'Invalid Date', String(bad));
});

test('one formatter per locale: asked for again, the same one; a 24-hour locale shares the two-digit one', () => {
  assert.equal(timeFmt('en-US'), timeFmt('en-US'));
  assert.equal(timeFmt(undefined), timeFmt(undefined));
  assert.notEqual(timeFmt('en-US'), timeFmt('en-GB'));
  assert.equal(timeFmt('de-DE'), dateFmt('de-DE', TIME_OPTS));
  assert.equal(timeFmt('en-US').resolvedOptions().hour, 'numeric');
});

test('formatting many times makes no new formatters: every call goes through the one made', () => {
  const Real = Intl.DateTimeFormat;
  const formatGetter = Object.getOwnPropertyDescriptor(Real.prototype, 'format');
  let made = 0;
  let formatted = 0;
  Intl.DateTimeFormat = function (...args) {
    made++;
    return new Real(...args);
  };
  Object.defineProperty(Real.prototype, 'format', {
    ...formatGetter,
    get() {
      formatted++;
      return formatGetter.get.call(this);
    },
  });
  try {
    for (let i = 0; i < 500; i++) fmtTime(at(i % 24, i % 60), 'fr-CA');
    assert.ok(made <= 2, `${made} formatters made for one locale`);
    assert.equal(formatted, 500, 'each time is written by a formatter object');
    made = 0;
    for (let i = 0; i < 500; i++) fmtTime(at(i % 24, i % 60), 'fr-CA');
    assert.equal(made, 0);
  } finally {
    Intl.DateTimeFormat = Real;
    Object.defineProperty(Real.prototype, 'format', formatGetter);
  }
});

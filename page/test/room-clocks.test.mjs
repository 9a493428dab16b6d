// Members' clocks as this device estimates them from the stamps of what arrives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { noteStamp, offsetOf, sentAgo } from '../src/relay/room-clocks.js';

const MIN = 60000;
const T0 = 1_800_000_000_000;

test('an offset counts once two arrivals far enough apart agree; a burst of old objects never settles one', () => {
  const cases = [
    // [name, arrivals as [received at (ms after T0), age by the stamp (ms)], settled offset]
    ['one arrival', [[0, 40 * MIN]], null],
    ['a slow clock, two hellos 25 s apart', [[0, 40 * MIN + 80], [25000, 40 * MIN + 30]], 40 * MIN + 30],
    ['a clock an hour ahead', [[0, -60 * MIN + 50], [25000, -60 * MIN + 40]], -60 * MIN + 40],
    ['a kept backlog arriving at once', [[0, 10 * MIN], [200, 9 * MIN], [400, 8 * MIN]], null],
    ['a right clock, then an old object 30 s later', [[0, 60], [25000, 50], [55000, 10 * MIN]], 50],
    ['two arrivals apart that disagree by more than 5 s', [[0, 30000], [25000, 0]], null],
  ];
  for (const [name, arrivals, want] of cases) {
    const room = {};
    for (const [at, age] of arrivals) noteStamp(room, 'bob', T0 + at - age, T0 + at);
    assert.equal(offsetOf(room, 'bob'), want, name);
  }
});

test('lateness counts from the sender’s own clock once it is known', () => {
  const room = {};
  const now = T0 + 25000;
  // unknown: the stamp as it is
  assert.equal(sentAgo(room, 'bob', now - 40 * MIN, now), 40 * MIN);
  noteStamp(room, 'bob', T0 - 40 * MIN, T0);
  noteStamp(room, 'bob', now - 40 * MIN - 20, now);
  assert.ok(Math.abs(sentAgo(room, 'bob', now - 40 * MIN, now)) < 100, 'a live object of a slow clock is fresh');
  assert.ok(sentAgo(room, 'bob', now - 50 * MIN, now) > 9 * MIN, 'one sent ten minutes ago is ten minutes old');
  assert.equal(sentAgo(room, 'ann', now - 6 * MIN, now), 6 * MIN, 'other members keep their own');
  for (const bad of [undefined, NaN, -1, 'x']) noteStamp(room, 'bob', bad, now);
  noteStamp(room, '', now, now);
  assert.ok(offsetOf(room, 'bob') > 39 * MIN);
});

// The app lock's rules: the PIN hash (checked against node's own SHA-256), the new-PIN checks,
// when being away locks again (hidden page and, under the desktop host, a lost window focus),
// and the wrong-PIN count with its 30-second wait.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  AFTER_CHOICES, awayLocks, cleanLock, dotCount, newPinProblem, newTries, pinHash, rightPin, waitLeft, waitLine, wrongPin,
} from '../src/extras/lock-rules.js';

const nodeHash = (pin, salt) => createHash('sha256').update('vq-pin|' + salt + '|' + pin, 'utf8').digest('hex');

test('the PIN hash is SHA-256 of "vq-pin|", the salt, "|" and the digits, in lower-case hexadecimal', async () => {
  const cases = [
    ['1234', 'AAAAAAAAAAAAAAAA'],
    ['00000000', 'abc-_DEF123456gh'],
    ['987654', ''],
    ['4711', 'ünïcödé-salt'],
  ];
  for (const [pin, salt] of cases) {
    const got = await pinHash(pin, salt);
    assert.match(got, /^[0-9a-f]{64}$/);
    assert.equal(got, nodeHash(pin, salt), `${pin} / ${salt}`);
  }
  // a fixed vector, so a change of the recipe cannot pass unnoticed
  assert.equal(await pinHash('1234', 'salt'), 'e9742618364f192cb0fd3523340ce57030cf824d2e6b46d59cc30b05833e827f');
  assert.notEqual(await pinHash('1234', 'saltA'), await pinHash('1234', 'saltB'), 'the salt changes the hash');
});

test('a new PIN: 4 to 8 digits, trimmed, typed twice the same', () => {
  const cases = [
    ['1234', '1234', ''],
    [' 1234 ', '1234', ''],
    ['12345678', '12345678', ''],
    ['123', '123', 'Use 4 to 8 numbers'],
    ['123456789', '123456789', 'Use 4 to 8 numbers'],
    ['12a4', '12a4', 'Use 4 to 8 numbers'],
    ['', '', 'Use 4 to 8 numbers'],
    ['12 34', '12 34', 'Use 4 to 8 numbers'],
    ['١٢٣٤', '١٢٣٤', 'Use 4 to 8 numbers'], // other scripts' digits are not keypad digits
    ['1234', '1235', 'The two PINs are different'],
    ['1234', '', 'The two PINs are different'],
  ];
  for (const [a, b, want] of cases) assert.equal(newPinProblem(a, b), want, JSON.stringify([a, b]));
});

test('the stored record: off without a hash, fields held in range', () => {
  assert.equal(cleanLock(null), null);
  assert.equal(cleanLock({ s: 'x', n: 4 }), null);
  assert.equal(cleanLock('text'), null);
  assert.deepEqual(cleanLock({ h: 'ab', s: 'salt', n: 6, after: 300, hide: false }), { h: 'ab', s: 'salt', n: 6, after: 300, hide: false });
  assert.deepEqual(cleanLock({ h: 'ab', s: 'salt', n: 6, after: 300 }).hide, true, 'an absent hide means true');
  assert.equal(cleanLock({ h: 'ab', n: 12 }).n, 4, 'a length out of range falls back to 4');
  assert.equal(cleanLock({ h: 'ab', after: 45 }).after, 60, 'an unknown delay falls back to 60 s');
  assert.deepEqual(AFTER_CHOICES.map(([s]) => s), [0, 60, 300, 900]);
});

test('coming back locks after the chosen delay; a lost window focus only after at least 60 s', () => {
  const S = 1000;
  const cases = [
    // away ms, after s, focus, locks
    [0, 0, false, true], // "Immediately": every time the page was hidden
    [59 * S, 60, false, false],
    [60 * S, 60, false, true],
    [299 * S, 300, false, false],
    [900 * S, 900, false, true],
    [30 * S, 0, true, false], // another window for 30 s: not even with "Immediately"
    [59999, 0, true, false],
    [60 * S, 0, true, true],
    [60 * S, 60, true, true],
    [299 * S, 300, true, false],
    [300 * S, 300, true, true],
  ];
  for (const [away, after, focus, want] of cases) assert.equal(awayLocks(away, after, focus), want, JSON.stringify([away, after, focus]));
});

test('five wrong PINs in a row start a 30 s wait; the count starts again after it', () => {
  const t = newTries();
  const t0 = 1_000_000;
  for (let i = 0; i < 4; i++) assert.equal(wrongPin(t, t0 + i), 'Wrong PIN');
  assert.equal(waitLeft(t, t0 + 4), 0, 'four wrong PINs do not wait');
  assert.equal(wrongPin(t, t0 + 5), 'Too many tries. Wait 30 seconds.');
  assert.equal(t.fails, 0, 'the count resets');
  const left = [
    [t0 + 5, 30],
    [t0 + 6, 30], // remaining whole seconds, rounded up
    [t0 + 5 + 29000, 1],
    [t0 + 5 + 29999, 1],
    [t0 + 5 + 30000, 0],
  ];
  for (const [now, want] of left) assert.equal(waitLeft(t, now), want, String(now - t0));
  assert.equal(waitLine(waitLeft(t, t0 + 5 + 12500)), 'Wait 18 s');
  assert.equal(wrongPin(t, t0 + 40000), 'Wrong PIN', 'after the wait one wrong PIN is one again');
  rightPin(t);
  assert.deepEqual(t, newTries(), 'the right PIN ends the count');
});

test('the entry shows one dot per digit, at least four', () => {
  assert.deepEqual([0, 1, 4, 5, 8].map(dotCount), [4, 4, 4, 5, 8]);
});

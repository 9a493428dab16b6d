// The composer's text limit: the counter near it, what still fits, and cutting a text without
// splitting a character that takes two UTF-16 units.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEXT_MAX, COUNT_FROM, countText, isFull, fitsIn, cutText } from '../src/app/composer/rules.js';

test('the counter shows from 3800 characters and warns at 4000', () => {
  assert.equal(TEXT_MAX, 4000);
  assert.equal(COUNT_FROM, 3800);
  const cases = [
    [0, '', false],
    [3799, '', false],
    [3800, '3800 / 4000', false],
    [3999, '3999 / 4000', false],
    [4000, '4000 / 4000', true],
  ];
  for (const [len, text, full] of cases) assert.deepEqual([countText(len), isFull(len)], [text, full], String(len));
});

test('what still fits: the length less the selection plus what goes in', () => {
  const cases = [
    [3998, 0, 2, TEXT_MAX, true],
    [3999, 0, 2, TEXT_MAX, false],
    [4000, 2, 2, TEXT_MAX, true],
    [4000, 0, 1, TEXT_MAX, false],
    [10, 0, 2, 11, false],
    [9999, 0, 2, -1, true],
    [9999, 0, 2, 0, true],
  ];
  for (const [len, removed, added, max, want] of cases) assert.equal(fitsIn(len, removed, added, max), want, `${len} -${removed} +${added} / ${max}`);
});

test('cutting keeps both halves of a pair together', () => {
  const a = (n) => 'a'.repeat(n);
  const cases = [
    ['', ''],
    [null, ''],
    [a(4000), a(4000)],
    [a(4001), a(4000)],
    [a(3998) + '😀', a(3998) + '😀'],
    [a(3999) + '😀', a(3999)],
    [a(3998) + '😀b', a(3998) + '😀'],
    [a(3999) + 'é😀', a(3999) + 'é'],
  ];
  for (const [text, want] of cases) assert.equal(cutText(text), want);
  assert.equal(cutText('😀😀', 3), '😀');
});

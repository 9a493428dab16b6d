// The rules of the "jump to newest" button: when the view counts as far from the newest
// message, and what its badge says.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { farFromEnd, badgeText } from '../src/app/timeline/jump.js';

test('far from the end means more than one screen above the bottom', () => {
  // scrollHeight, scrollTop, clientHeight → far
  const cases = [
    [[5000, 4200, 800], false], // at the bottom
    [[5000, 3400, 800], false], // exactly one screen up
    [[5000, 3399, 800], true], // a pixel more
    [[5000, 0, 800], true], // at the top of a long chat
    [[600, 0, 800], false], // a short chat that does not scroll
    [[0, 0, 0], false], // a hidden timeline
  ];
  for (const [args, want] of cases) assert.equal(farFromEnd(...args), want, args.join(', '));
});

test('the badge shows the count, nothing at 0, "99+" above 99', () => {
  const cases = [[0, ''], [1, '1'], [7, '7'], [99, '99'], [100, '99+'], [5000, '99+'], [-1, ''], [NaN, ''], [undefined, '']];
  for (const [n, want] of cases) assert.equal(badgeText(n), want, String(n));
});

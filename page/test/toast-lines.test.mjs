// The toast's lines: the newest one for 3.2 s, the ones it replaced above it for the rest of
// their own time, a repeat never twice, at most two earlier lines.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TOAST_MS, toastEarlier, toastNext } from '../src/core/toast-lines.js';

const line = (text, end) => ({ text, end });

test('a new line is current for 3.2 s; the one it replaced stays above it while its time runs', () => {
  const T = 1000;
  const cases = [
    // [what, lines before, text, at, earlier after (texts)]
    ['the first line', {}, 'A', T, []],
    ['another while the first still runs', { current: line('A', T + 500) }, 'B', T, ['A']],
    ['another once the first is over', { current: line('A', T) }, 'B', T, []],
    ['a repeat of the one showing', { current: line('A', T + 500) }, 'A', T, []],
    ['a repeat of an earlier one', { earlier: [line('A', T + 100)], current: line('B', T + 500) }, 'A', T, ['B']],
    ['earlier lines whose time is over go', { earlier: [line('A', T - 1)], current: line('B', T + 500) }, 'C', T, ['B']],
    ['at most two earlier lines, the oldest goes', { earlier: [line('A', T + 1), line('B', T + 2)], current: line('C', T + 3) }, 'D', T, ['B', 'C']],
  ];
  for (const [what, before, text, at, want] of cases) {
    const next = toastNext(before, text, at);
    assert.deepEqual(next.current, line(text, at + TOAST_MS), what);
    assert.deepEqual(next.earlier.map((l) => l.text), want, what);
  }
  assert.deepEqual(toastEarlier([line('A', 5), line('B', 9)], 5), [line('B', 9)]);
});

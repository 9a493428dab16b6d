// An invitation to a one-to-one chat and the key pinned for its sender: it counts only with
// the pinned key; with none pinned yet it waits for the sender's announcement.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dmKeyState, uncheckedText } from '../src/groups/dm-rules.js';

const KEY = 'BPx'.padEnd(87, 'k');

test('the carried key against the pinned one', () => {
  const cases = [
    // [what, pinned, carried, state]
    ['the pinned key', KEY, KEY, 'ok'],
    ['another key', KEY, KEY.slice(0, -1) + 'j', 'other'],
    ['no key carried', KEY, undefined, 'other'],
    ['nothing pinned yet', '', KEY, 'unknown'],
  ];
  for (const [what, pinned, ek, want] of cases) assert.equal(dmKeyState(pinned, ek), want, what);
});

test('the word to the user while the key is not known', () => {
  assert.equal(uncheckedText('Ann'), 'An invitation from Ann could not be checked yet. It opens when they are back online.');
});

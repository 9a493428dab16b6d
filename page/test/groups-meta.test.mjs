// The chat settings record: its one clean form, the rules every member applies to a record
// it receives, and the records the user's own changes make. Fuzzed: no input may throw.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  cleanMeta, acceptRecord, baseMeta, changeAllowed, nextMeta, claimChanges, removalMeta, infoOpenTo,
} from '../src/groups/meta-rules.js';

const PHOTO = 'data:image/png;base64,iVBORw0KGgo=';

/** A clean record with defaults; fields given override. */
const rec = (over = {}) => ({
  v: 1, title: 'Trip', photo: null, admins: ['adm'], removed: [], lockInfo: true, lockSend: false, claim: false, by: 'adm', ...over,
});

describe('cleanMeta', () => {
  const cases = [
    ['null', null, null],
    ['a number', 7, null],
    ['an array', [1], null],
    ['no version', { title: 'x' }, null],
    ['version 0', { v: 0 }, null],
    ['negative version', { v: -3 }, null],
    ['fractional version', { v: 1.5 }, null],
    ['version as text', { v: '2' }, null],
    ['unsafe version', { v: 2 ** 53 }, null],
    ['infinite version', { v: Infinity }, null],
    ['bare version', { v: 3 }, { v: 3, title: '', photo: null, admins: [], removed: [], lockInfo: false, lockSend: false, claim: false, by: '' }],
    ['full record keeps its order and values', rec({ lockSend: true, claim: true }), rec({ lockSend: true, claim: true })],
    ['long title cut to 60', { v: 1, title: 'x'.repeat(90) }, { ...cleanMeta({ v: 1 }), title: 'x'.repeat(60) }],
    ['title not text', { v: 1, title: { a: 1 } }, cleanMeta({ v: 1 })],
    ['acceptable photo kept', { v: 1, photo: PHOTO }, { ...cleanMeta({ v: 1 }), photo: PHOTO }],
    ['script photo dropped', { v: 1, photo: 'javascript:alert(1)' }, cleanMeta({ v: 1 })],
    ['svg photo dropped', { v: 1, photo: 'data:image/svg+xml;base64,PHN2Zz4=' }, cleanMeta({ v: 1 })],
    ['flags only when true', { v: 1, lockInfo: 'yes', lockSend: 1, claim: {} }, cleanMeta({ v: 1 })],
    ['by cut to 40', { v: 1, by: 'b'.repeat(50) }, { ...cleanMeta({ v: 1 }), by: 'b'.repeat(40) }],
    [
      'ids: texts only, cut, unique, empty dropped',
      { v: 1, admins: ['a', 'a', '', 5, null, 'z'.repeat(45), 'z'.repeat(40)], removed: ['r', {}, 'r'] },
      { ...cleanMeta({ v: 1 }), admins: ['a', 'z'.repeat(40)], removed: ['r'] },
    ],
    ['admins not a list', { v: 1, admins: 'adm' }, cleanMeta({ v: 1 })],
  ];
  for (const [name, input, want] of cases) {
    test(name, () => assert.deepEqual(cleanMeta(input), want));
  }

  test('admins keep the first 50, removed the last 200', () => {
    const ids = Array.from({ length: 260 }, (_, i) => 'id' + i);
    const m = cleanMeta({ v: 1, admins: ids, removed: ids });
    assert.deepEqual(m.admins, ids.slice(0, 50));
    assert.deepEqual(m.removed, ids.slice(-200));
  });

  test('the clean form is stable and carries nothing else', () => {
    const m = cleanMeta({ ...rec(), extra: 'x', __proto__: { v: 9 } });
    assert.deepEqual(Object.keys(m), ['v', 'title', 'photo', 'admins', 'removed', 'lockInfo', 'lockSend', 'claim', 'by']);
    assert.deepEqual(cleanMeta(m), m);
  });
});

describe('acceptRecord: what a member takes from a received "meta"', () => {
  const held = cleanMeta(rec({ v: 5 }));
  const open = cleanMeta(rec({ v: 5, lockInfo: false }));
  const claimA = cleanMeta(rec({ v: 2, admins: ['aaa'], claim: true, by: 'aaa' }));
  const claimB = cleanMeta(rec({ v: 2, admins: ['bbb'], claim: true, by: 'bbb' }));
  const noAdmins = cleanMeta(rec({ v: 5, admins: [] }));
  const cases = [
    // [name, held, received, from, taken]
    ['an invalid record', held, { v: 0 }, 'adm', false],
    ['anything valid when none is held', null, rec({ v: 1, admins: [] }), 'x', true],
    ['a lower version', held, rec({ v: 4 }), 'adm', false],
    ['the same version, neither a claim', held, rec({ v: 5, title: 'Other' }), 'adm', false],
    ['the same version, only the received one a claim', held, rec({ v: 5, claim: true, admins: ['a'] }), 'a', false],
    ['two claims: the smaller first admin wins', claimB, claimA, 'aaa', true],
    ['two claims: the larger first admin loses', claimA, claimB, 'bbb', false],
    ['two claims with the same first admin', claimA, { ...claimA, title: 'x' }, 'aaa', false],
    ['ids compare by code units ("B" before "a")', claimA, { ...claimA, admins: ['Bzz'] }, 'Bzz', true],
    ['a claim without admins never wins', claimB, { ...claimB, admins: [] }, 'x', false],
    ['higher from an admin', held, rec({ v: 6, admins: ['other'], lockSend: true }), 'adm', true],
    ['higher into a chat without admins, from anyone', noAdmins, rec({ v: 6, admins: ['x'] }), 'x', true],
    ['higher, made by a non-admin, info reserved', held, rec({ v: 6, title: 'New', by: 'mem' }), 'mem', false],
    ['an admin’s record passed on by a member (the maker answers for it)', held, rec({ v: 6, title: 'New' }), 'mem', true],
    ['higher from a non-admin, info open, title only', open, rec({ v: 6, lockInfo: false, title: 'New', by: 'mem' }), 'mem', true],
    ['… photo only', open, rec({ v: 9, lockInfo: false, photo: PHOTO }), 'mem', true],
    ['… but adding an admin', open, rec({ v: 6, lockInfo: false, admins: ['adm', 'mem'], by: 'mem' }), 'mem', false],
    ['… but reordering the admins', cleanMeta(rec({ v: 5, lockInfo: false, admins: ['a', 'b'] })), rec({ v: 6, lockInfo: false, admins: ['b', 'a'] }), 'mem', false],
    ['… but removing someone', open, rec({ v: 6, lockInfo: false, removed: ['adm'], by: 'mem' }), 'mem', false],
    ['… but locking the info', open, rec({ v: 6, lockInfo: true, by: 'mem' }), 'mem', false],
    ['… but locking sending', open, rec({ v: 6, lockInfo: false, lockSend: true, by: 'mem' }), 'mem', false],
    ['no maker and an empty sender id', held, rec({ v: 6, by: '' }), '', false],
    ['no maker: the sender answers for it', held, rec({ v: 6, by: '' }), 'adm', true],
    ['no maker and no sender at all', held, rec({ v: 6, by: '' }), undefined, false],
  ];
  for (const [name, h, r, from, taken] of cases) {
    test(name + (taken ? ': taken' : ': refused'), () => assert.equal(acceptRecord(h, r, from), taken));
  }

  test('two members claim at once: every order ends on the smaller id', () => {
    for (const order of [[claimA, claimB], [claimB, claimA]]) {
      let mine = null;
      for (const r of order) if (acceptRecord(mine, r, r.by)) mine = r;
      assert.deepEqual(mine.admins, ['aaa']);
    }
    // each claimant keeps or takes the winner too
    assert.equal(acceptRecord(claimA, claimB, 'bbb'), false);
    assert.equal(acceptRecord(claimB, claimA, 'aaa'), true);
  });
});

describe('changes made by the user', () => {
  test('the base of a chat without a record is version 0 with its name, info reserved, sending open', () => {
    assert.deepEqual(baseMeta(null, 'Family'), {
      v: 0, title: 'Family', photo: null, admins: [], removed: [], lockInfo: true, lockSend: false, claim: false, by: '',
    });
    const held = cleanMeta(rec());
    assert.equal(baseMeta(held, 'x'), held);
  });

  const held = cleanMeta(rec({ v: 3 }));
  const open = cleanMeta(rec({ v: 3, lockInfo: false }));
  const allowed = [
    // [name, base, changes, me, allowed]
    ['an admin changes anything', held, { lockSend: true, admins: [] }, 'adm', true],
    ['a member renames while info is reserved', held, { title: 'x' }, 'mem', false],
    ['a member renames while info is open', open, { title: 'x' }, 'mem', true],
    ['a member changes the photo while info is open', open, { title: 'x', photo: null }, 'mem', true],
    ['a member locks sending while info is open', open, { lockSend: true }, 'mem', false],
    ['a member claims a chat without admins', baseMeta(null, 'c'), claimChanges('c', 'mem'), 'mem', true],
    ['a member claims a chat that has an admin', held, claimChanges('c', 'mem'), 'mem', false],
    ['nothing at all is not an info change', open, {}, 'mem', false],
  ];
  for (const [name, base, changes, me, ok] of allowed) {
    test(name + (ok ? ': allowed' : ': refused'), () => assert.equal(changeAllowed(base, changes, me), ok));
  }

  test('the next version: one higher, by the user, claim cleared unless the change claims', () => {
    const claimed = cleanMeta(rec({ v: 4, claim: true }));
    assert.deepEqual(nextMeta(claimed, { title: 'New' }, 'adm'), cleanMeta(rec({ v: 5, title: 'New', by: 'adm' })));
    const claim = nextMeta(baseMeta(null, 'Old name'), claimChanges('Old name', 'me'), 'me');
    assert.deepEqual(claim, cleanMeta({ v: 1, title: 'Old name', admins: ['me'], lockInfo: true, claim: true, by: 'me' }));
    // what cannot be changed by hand stays out
    assert.equal(nextMeta(held, { v: 99, by: 'evil' }, 'adm').v, 4);
    assert.equal(nextMeta(held, { v: 99, by: 'evil' }, 'adm').by, 'adm');
  });

  test('removing: one higher, out of the admins, last in the removed, claim cleared', () => {
    const m = cleanMeta(rec({ v: 7, admins: ['adm', 'x'], removed: ['old'], claim: true }));
    assert.deepEqual(removalMeta(m, 'x', 'adm'), cleanMeta(rec({ v: 8, admins: ['adm'], removed: ['old', 'x'], by: 'adm' })));
  });

  test('who may edit name and photo', () => {
    assert.equal(infoOpenTo(null, 'me'), true);
    assert.equal(infoOpenTo(cleanMeta(rec({ admins: [] })), 'me'), true);
    assert.equal(infoOpenTo(held, 'adm'), true);
    assert.equal(infoOpenTo(held, 'me'), false);
    assert.equal(infoOpenTo(open, 'me'), true);
  });
});

// ------------------------------------------------------------------ fuzz

function rand(n) {
  return Math.floor(Math.random() * n);
}
const atoms = [
  null, undefined, true, false, 0, 1, -1, 1.5, 2 ** 53, NaN, Infinity, '', 'a', 'x'.repeat(70), '__proto__', 'constructor',
  PHOTO, 'data:image/png;base64,<', [], {}, [null], ['a', 'a'], { v: 1 },
];
function randomValue(depth = 0) {
  const r = rand(10);
  if (depth > 3 || r < 5) return atoms[rand(atoms.length)];
  if (r < 7) return Array.from({ length: rand(6) }, () => randomValue(depth + 1));
  const o = {};
  for (let i = rand(6); i > 0; i--) o[['v', 'title', 'photo', 'admins', 'removed', 'lockInfo', 'lockSend', 'claim', 'by', 'x'][rand(10)]] = randomValue(depth + 1);
  return o;
}
function mutate(m) {
  const o = { ...m };
  const k = ['v', 'title', 'photo', 'admins', 'removed', 'lockInfo', 'lockSend', 'claim', 'by'][rand(9)];
  o[k] = randomValue(1);
  return o;
}

test('fuzz: cleanMeta and acceptRecord never throw, and a clean record is always well formed', () => {
  const good = rec({ v: 4 });
  for (let i = 0; i < 20000; i++) {
    const input = i % 2 ? randomValue() : mutate(good);
    const m = cleanMeta(input);
    if (m) {
      assert.ok(Number.isSafeInteger(m.v) && m.v >= 1);
      assert.ok(typeof m.title === 'string' && m.title.length <= 60);
      assert.ok(m.admins.length <= 50 && m.admins.every((id) => typeof id === 'string' && id && id.length <= 40));
      assert.ok(m.removed.length <= 200 && m.removed.every((id) => typeof id === 'string' && id && id.length <= 40));
      assert.equal(new Set(m.admins).size, m.admins.length);
      assert.deepEqual(cleanMeta(m), m);
    }
    const held = i % 3 ? cleanMeta(good) : m;
    assert.equal(typeof acceptRecord(held, input, randomValue()), 'boolean');
  }
});

// What the code channel's objects must be before they count, and when the joining side gives
// up. Anyone who knows a code can write on its channel, so every field is checked; a fuzz
// loop feeds whatever a stranger could send.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { makePair } from '../src/groups/ek-crypto.js';
import {
  DEFAULT_FRIEND, JOIN_TEXTS, NO_ANSWER_MS, UNHEARD_MS, joinTimeout, readAnswer, readJoin, shareText,
} from '../src/groups/pair-rules.js';

const ME = 'MeMeMe01';
const HOST = 'HostId02';
let EK;
const pj = (over = {}) => ({ t: 'pj', id: 'Joiner03', name: 'Bob', color: '#5fb84a', ek: EK, ...over });
const pa = (over = {}) => ({ t: 'pa', to: ME, ek: EK, id: HOST, name: 'Ann', color: '#e17076', iv: 'aaaaaaaaaaaaaaaa', c: 'bbbb', ...over });

test('a key pair for the cases', async () => {
  EK = (await makePair()).pub;
});

describe('join requests', () => {
  test('a request counts with an id other than the own and a usable key', () => {
    const cases = [
      ['plain', pj(), { id: 'Joiner03', name: 'Bob', color: '#5fb84a' }],
      ['no name', pj({ name: undefined }), { name: DEFAULT_FRIEND }],
      ['blank name', pj({ name: '   ' }), { name: DEFAULT_FRIEND }],
      ['long name', pj({ name: 'x'.repeat(500) }), { name: 'x'.repeat(40) }],
      ['long id', pj({ id: 'i'.repeat(90) }), { id: 'i'.repeat(40) }],
      ['bad colour', pj({ color: 'red;background:url(x)' }), { color: '#4a9bd8' }],
      ['own id', pj({ id: ME }), null],
      ['no id', pj({ id: '' }), null],
      ['id not text', pj({ id: 42 }), null],
      ['no key', pj({ ek: '' }), null],
      ['key of 120 characters', pj({ ek: 'A'.repeat(120) }), null],
      ['key not base64url', pj({ ek: EK.slice(0, -1) + '+' }), null],
      ['key of the wrong length', pj({ ek: EK.slice(0, 80) }), null],
      ['another kind', pj({ t: 'pa' }), null],
    ];
    for (const [what, o, want] of cases) {
      const got = readJoin(o, ME);
      if (want === null) assert.equal(got, null, what);
      else for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, what + ': ' + k);
    }
  });
});

describe('answers', () => {
  test('only answers addressed to the own id count', () => {
    const cases = [
      ['seen', { t: 'ps', to: ME }, 'ps'],
      ['declined', { t: 'pn', to: ME }, 'pn'],
      ['accepted', pa(), 'pa'],
      ['seen by another', { t: 'ps', to: 'Other004' }, null],
      ['declined without addressee', { t: 'pn' }, null],
      ['accepted for another', pa({ to: 'Other004' }), null],
      ['accepted from the own id', pa({ id: ME }), null],
      ['accepted without id', pa({ id: '' }), null],
      ['accepted without usable key', pa({ ek: 'short' }), null],
      ['accepted without box', pa({ iv: undefined }), null],
      ['accepted with a box that is no text', pa({ c: { x: 1 } }), null],
      ['a join request', { t: 'pj', to: ME }, null],
    ];
    for (const [what, o, kind] of cases) {
      const got = readAnswer(o, ME);
      assert.equal(got ? got.kind : null, kind, what);
    }
    const got = readAnswer(pa({ name: '' }), ME);
    assert.equal(got.name, DEFAULT_FRIEND);
    assert.deepEqual(got.box, { iv: 'aaaaaaaaaaaaaaaa', c: 'bbbb' });
    assert.equal(readAnswer({ t: 'ps', to: '' }, ''), null, 'no own id, nothing is ours');
  });
});

test('the joining side gives up after 45 s unheard, or 3 minutes without an answer', () => {
  const t0 = 1_000_000;
  const cases = [
    [0, false, ''],
    [UNHEARD_MS - 1, false, ''],
    [UNHEARD_MS, false, JOIN_TEXTS.unheard],
    [UNHEARD_MS, true, ''],
    [NO_ANSWER_MS - 1, true, ''],
    [NO_ANSWER_MS, true, JOIN_TEXTS.noAnswer],
    [NO_ANSWER_MS, false, JOIN_TEXTS.unheard],
  ];
  for (const [after, heard, want] of cases) assert.equal(joinTimeout(t0 + after, t0, heard), want, `${after} ms, heard ${heard}`);
});

test('the share text names the join path and the formatted code', () => {
  assert.equal(shareText('ABCD-EFGH-JKMN'), 'Open Velquin → Join (QR button) → “I have a code from a friend” and type: ABCD-EFGH-JKMN');
});

test('fuzz: nothing a stranger sends makes the checks throw or pass without an id and key', () => {
  const rnd = (n) => webcrypto.getRandomValues(new Uint8Array(n));
  const pick = (arr) => arr[rnd(1)[0] % arr.length];
  const values = () => [
    undefined, null, true, 0, -1, 1e308, NaN, '', ME, HOST, EK, 'x'.repeat(200), [], [ME], {}, { toString: null },
    String.fromCharCode(...rnd(12)), Object.create(null),
  ];
  const fields = ['t', 'to', 'id', 'name', 'color', 'ek', 'iv', 'c', '__proto__', 'constructor'];
  const bases = [pj(), pa(), { t: 'ps', to: ME }, { t: 'pn', to: ME }, {}];
  for (let i = 0; i < 5000; i++) {
    const o = { ...pick(bases) };
    for (let k = rnd(1)[0] % 4; k >= 0; k--) o[pick(fields)] = pick(values());
    if (i % 7 === 0) o.t = pick(['pj', 'ps', 'pn', 'pa', 'pbye', 'hello', 5]);
    const input = i % 50 === 0 ? pick(values()) : o;
    const j = readJoin(input, ME);
    const a = readAnswer(input, ME);
    if (j) {
      assert.ok(typeof j.id === 'string' && j.id && j.id !== ME && j.id.length <= 40);
      assert.match(j.color, /^#[0-9a-fA-F]{6}$/);
      assert.equal(j.ek, EK);
    }
    if (a && a.kind === 'pa') {
      assert.ok(typeof a.id === 'string' && a.id && a.id !== ME);
      assert.equal(typeof a.box.iv, 'string');
      assert.equal(typeof a.box.c, 'string');
    }
  }
});

// Pairing codes: the alphabet, how typed text is folded onto it, the field's shape while
// typing, the countdown, and the channel a code derives (topic and key as for a chat secret).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, webcrypto } from 'node:crypto';
import { derive, openBox, seal, topicOf } from '../src/relay/wire.js';
import {
  CODE_ALPHABET, CODE_LEN, channelText, clockText, fieldText, formatCode, isCode, makeCode, normaliseCode, typedCode,
} from '../src/groups/pair-code.js';
import { countdownText } from '../src/groups/pair-rules.js';

const rnd = (n) => webcrypto.getRandomValues(new Uint8Array(n));

describe('the code alphabet', () => {
  test('31 symbols, none of I, L, O, 0 or 1, none twice', () => {
    assert.equal(CODE_ALPHABET.length, 31);
    assert.equal(new Set(CODE_ALPHABET).size, 31);
    for (const c of 'ILO01') assert.ok(!CODE_ALPHABET.includes(c), c);
    assert.match(CODE_ALPHABET, /^[A-Z2-9]+$/);
  });

  test('a new code is 12 symbols of the alphabet, shown as three groups of four', () => {
    for (let i = 0; i < 200; i++) {
      const code = makeCode(rnd);
      assert.ok(isCode(code), code);
      assert.match(formatCode(code), /^[A-Z2-9]{4}-[A-Z2-9]{4}-[A-Z2-9]{4}$/);
      assert.equal(formatCode(code).length, 14);
    }
  });

  test('each symbol is the random byte modulo 31; bytes of 248 and above are drawn again', () => {
    const feeds = [
      [[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], 'ABCDEFGHJKMN'],
      [[31, 32, 61, 62, 247, 30, 29, 28, 27, 26, 25, 24], 'AB9A99876543'],
      // 248..255 would favour the first eight symbols: they are skipped
      [[248, 255, 0, 250, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], 'ABCDEFGHJKMN'],
    ];
    for (const [bytes, want] of feeds) {
      let at = 0;
      const feed = (n) => {
        const out = new Uint8Array(n);
        for (let i = 0; i < n; i++) out[i] = at < bytes.length ? bytes[at++] : 0;
        return out;
      };
      assert.equal(makeCode(feed), want);
    }
  });

  test('every symbol turns up about equally often', () => {
    const counts = new Map([...CODE_ALPHABET].map((c) => [c, 0]));
    const n = 3000;
    for (let i = 0; i < n; i++) for (const c of makeCode(rnd)) counts.set(c, counts.get(c) + 1);
    const mean = (n * CODE_LEN) / 31;
    for (const [c, k] of counts) assert.ok(Math.abs(k - mean) < mean * 0.2, `${c}: ${k} against ${mean}`);
  });
});

describe('typed codes', () => {
  test('folding: upper case, only A-Z and 0-9, I and L become 1, O becomes 0', () => {
    const cases = [
      ['abcd-efgh-jkmn', 'ABCDEFGHJKMN'],
      ['  abcd efgh  jkmn ', 'ABCDEFGHJKMN'],
      ['AB-CDEF-GHJ-KMN', 'ABCDEFGHJKMN'],
      ['a.b,c;d/e_f\tg\nh', 'ABCDEFGH'],
      ['ilo', '110'],
      ['ILO0', '1100'],
      ['Ünïcode ß é', 'NC0DESS'], // ß upper-cases to SS,
      ['', ''],
      [null, ''],
      [undefined, ''],
      [12345, '12345'],
    ];
    for (const [typed, want] of cases) assert.equal(normaliseCode(typed), want, JSON.stringify(typed));
  });

  test('the field shows the first 12 folded symbols in groups of four', () => {
    const cases = [
      ['a', 'A'],
      ['abcd', 'ABCD'],
      ['abcde', 'ABCD-E'],
      ['abcd-', 'ABCD'],
      ['abcdefgh', 'ABCD-EFGH'],
      ['abcd efgh jkmn', 'ABCD-EFGH-JKMN'],
      ['abcdefghjkmnpqrs', 'ABCD-EFGH-JKMN'],
      ['--', ''],
    ];
    for (const [typed, want] of cases) assert.equal(fieldText(typed), want, typed);
  });

  test('a code counts only with exactly 12 symbols; O, I and L never match a code', () => {
    assert.equal(typedCode('abcd efgh jkmn'), 'ABCDEFGHJKMN');
    assert.equal(typedCode('ab-cdefg-hjkmn'), 'ABCDEFGHJKMN');
    assert.equal(typedCode('abcd efgh jkm'), null, 'eleven symbols');
    assert.equal(typedCode('abcd efgh jkmnp'), null, 'thirteen symbols');
    for (const typed of ['OBCDEFGHJKMN', 'IBCDEFGHJKMN', 'LBCDEFGHJKMN']) {
      const code = typedCode(typed);
      assert.ok(code, typed);
      assert.equal(isCode(code), false, typed + ' folds onto a symbol no code has');
    }
  });

  test('whatever is typed, the field stays within its shape', () => {
    for (let i = 0; i < 2000; i++) {
      const bytes = rnd(1 + (i % 40));
      const typed = String.fromCharCode(...[...bytes].map((b) => (b % 2 ? 32 + (b % 95) : b * 37)));
      const shown = fieldText(typed);
      assert.ok(shown.length <= 14);
      assert.match(shown, /^([A-Z0-9]{1,4}(-[A-Z0-9]{4}){0,2}|[A-Z0-9]{4}(-[A-Z0-9]{4})*-[A-Z0-9]{1,4}|)$/);
      assert.equal(fieldText(shown), shown, 'folding the field again changes nothing');
    }
  });
});

describe('the code channel', () => {
  test('topic and key derive from "vq-pair:" and the code as if it were a chat secret', async () => {
    const code = 'ABCDEFGHJKMN';
    const { roomId, key } = await derive(channelText(code));
    const digest = createHash('sha256').update('vq-room:vq-pair:' + code).digest('hex');
    assert.equal(topicOf(roomId), 'vqv1/vq' + digest.slice(0, 30));
    const raw = createHash('sha256').update('vq-key:vq-pair:' + code).digest();
    const mine = await webcrypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt', 'decrypt']);
    const sealed = await seal(key, { t: 'pj', id: 'x' });
    assert.deepEqual((await openBox(mine, sealed)).obj, { t: 'pj', id: 'x' });
  });

  test('two codes that differ in one symbol meet on different topics', async () => {
    const a = await derive(channelText('ABCDEFGHJKMN'));
    const b = await derive(channelText('ABCDEFGHJKMP'));
    assert.notEqual(a.roomId, b.roomId);
  });
});

test('the countdown: minutes, two-digit seconds, rounded up, never below zero', () => {
  const cases = [
    [600000, '10:00'],
    [599001, '10:00'],
    [599000, '9:59'],
    [61000, '1:01'],
    [60000, '1:00'],
    [59999, '1:00'],
    [9000, '0:09'],
    [1, '0:01'],
    [0, '0:00'],
    [-5000, '0:00'],
    [NaN, '0:00'],
  ];
  for (const [ms, want] of cases) assert.equal(clockText(ms), want, String(ms));
  assert.equal(countdownText(125000), 'Code works once, for 2:05 more.');
});

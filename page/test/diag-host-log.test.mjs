// The desktop host's log as "/api/diag" gives it (newest line first, each with the host's
// local date and time) read into records, oldest first; random input never throws.
process.env.TZ = 'Europe/Berlin';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HOST_LINES_MAX, HOST_TEXT_MAX, parseHostLog } from '../src/diag/host-log.js';
import { logTable } from '../src/diag/format.js';

const at = (y, mo, d, hh, mm, ss) => new Date(y, mo - 1, d, hh, mm, ss).getTime();

test('lines come back oldest first with their local time and text', () => {
  const text = [
    '2026/11/28 14:03:22 relay ws://127.0.0.1:1883/mqtt: connection refused',
    '2026/11/28 14:03:20 relay wss://b.example:8084/mqtt: EOF',
  ].join('\n');
  assert.deepEqual(parseHostLog(text), [
    { t: at(2026, 11, 28, 14, 3, 20), code: '', text: 'relay wss://b.example:8084/mqtt: EOF' },
    { t: at(2026, 11, 28, 14, 3, 22), code: '', text: 'relay ws://127.0.0.1:1883/mqtt: connection refused' },
  ]);
  assert.equal(
    logTable(parseHostLog(text)),
    '2026-11-28 14:03:20  relay wss://b.example:8084/mqtt: EOF\n2026-11-28 14:03:22  relay ws://127.0.0.1:1883/mqtt: connection refused',
  );
});

test('the forms a host answer can take', () => {
  const cases = [
    ['', []],
    [null, []],
    [42, []],
    [{ length: 3 }, []],
    ['\n\n\r\n', []],
    // a message with its own line breaks: the lines without the prefix continue it
    ['2026/01/02 03:04:05 first\n  second part\nthird part\n2026/01/02 03:04:00 older', [
      { t: at(2026, 1, 2, 3, 4, 0), code: '', text: 'older' },
      { t: at(2026, 1, 2, 3, 4, 5), code: '', text: 'first second part third part' },
    ]],
    // lines ending in CR LF, and a prefix with nothing after it
    ['2026/01/02 03:04:05 a\r\n2026/01/02 03:04:04\r\n', [
      { t: at(2026, 1, 2, 3, 4, 4), code: '', text: '' },
      { t: at(2026, 1, 2, 3, 4, 5), code: '', text: 'a' },
    ]],
    // text before any prefix stands on its own
    ['stray line\n2026/01/02 03:04:05 b', [
      { t: at(2026, 1, 2, 3, 4, 5), code: '', text: 'b' },
      { t: null, code: '', text: 'stray line' },
    ]],
    // a prefix that names no real time keeps the whole line as its text
    ['2026/13/40 25:61:61 odd', [{ t: null, code: '', text: '2026/13/40 25:61:61 odd' }]],
    // control characters become blanks
    ['2026/01/02 03:04:05 a\u0000b\u001bc\td', [{ t: at(2026, 1, 2, 3, 4, 5), code: '', text: 'a b c d' }]],
  ];
  for (const [input, want] of cases) assert.deepEqual(parseHostLog(input), want, JSON.stringify(input));
});

test('at most the host\'s 400 lines, the newest kept; long texts are cut', () => {
  const lines = [];
  for (let i = 999; i >= 0; i--) lines.push(`2026/01/01 10:${String(Math.floor(i / 60) % 60).padStart(2, '0')}:${String(i % 60).padStart(2, '0')} line ${i}`);
  const got = parseHostLog(lines.join('\n'));
  assert.equal(got.length, HOST_LINES_MAX);
  assert.equal(got[0].text, 'line 600');
  assert.equal(got.at(-1).text, 'line 999');
  const long = parseHostLog('2026/01/01 10:00:00 ' + 'x'.repeat(5000));
  assert.equal(long[0].text.length, 360);
  // an answer far beyond the host's log is read only up to the limit
  const huge = parseHostLog('y'.repeat(HOST_TEXT_MAX * 3));
  assert.equal(huge.length, 1);
});

test('fuzz: random text, bytes and near-miss prefixes never throw and always give clean records', () => {
  let seed = 0x5eed;
  const rand = () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x7fffffff;
  };
  const pieces = ['2026/01/02 03:04:05 ', '2026/1/2 3:4:5 ', '\n', '\r\n', '\r', ' ', '/', ':', '9', '\u0000', '\u2028', '😀', 'relay ', '99/99/9999 '];
  for (let round = 0; round < 3000; round++) {
    let s = '';
    const n = Math.floor(rand() * 40);
    for (let i = 0; i < n; i++) {
      s += rand() < 0.5 ? pieces[Math.floor(rand() * pieces.length)] : String.fromCharCode(Math.floor(rand() * 0xffff));
    }
    const got = parseHostLog(s);
    assert.ok(Array.isArray(got) && got.length <= HOST_LINES_MAX);
    for (const e of got) {
      assert.ok(e.t === null || Number.isFinite(e.t));
      assert.equal(typeof e.text, 'string');
      assert.ok(!/[\u0000-\u001f\u2028\u2029]/.test(e.text), 'one clean line: ' + JSON.stringify(e.text));
    }
    assert.equal(typeof logTable(got), 'string');
  }
});

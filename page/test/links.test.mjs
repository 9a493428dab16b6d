// Reading message texts: "www." addresses among the links, and texts that are nothing but a
// few emoji (shown large). Tables of cases, then random texts that must never throw.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { linkParts, emojiOnlyCount, EMOJI_ONLY_MAX } from '../src/app/timeline/links.js';

const www = (typed) => ({ url: 'https://' + typed, label: typed });

describe('"www." addresses are links, shown as typed and opened over https', () => {
  const cases = [
    ['www.example.org', [www('www.example.org')]],
    ['see www.example.org.', [{ text: 'see ' }, www('www.example.org'), { text: '.' }]],
    ['(www.example.org/a?b=1)', [{ text: '(' }, www('www.example.org/a?b=1'), { text: ')' }]],
    ['www.example.org, www.b.example!', [www('www.example.org'), { text: ', ' }, www('www.b.example'), { text: '!' }]],
    ['WWW.EXAMPLE.ORG', [www('WWW.EXAMPLE.ORG')]],
    ['www.example.co.uk:8080/x#y', [www('www.example.co.uk:8080/x#y')]],
    ['www.bücher.example', [www('www.bücher.example')]],
    ['line\nwww.example.org\n', [{ text: 'line\n' }, www('www.example.org'), { text: '\n' }]],
    ['Site:www.example.org', [{ text: 'Site:' }, www('www.example.org')]],
    // not the start of an address
    ['awww.com', [{ text: 'awww.com' }]],
    ['so cute awww.example.org', [{ text: 'so cute awww.example.org' }]],
    ['mail me@www.example.org', [{ text: 'mail me@www.example.org' }]],
    ['x.www.example.org', [{ text: 'x.www.example.org' }]],
    ['path/www.example.org', [{ text: 'path/www.example.org' }]],
    ['_www.example.org', [{ text: '_www.example.org' }]],
    // not an address at all
    ['www.', [{ text: 'www.' }]],
    ['www.x', [{ text: 'www.x' }]],
    ['www.example.', [{ text: 'www.example.' }]],
    ['www..org', [{ text: 'www..org' }]],
    ['www.example.c', [{ text: 'www.example.c' }]],
    // with a scheme the whole address is one link, never a second one inside it
    ['https://www.example.org/p', [{ url: 'https://www.example.org/p' }]],
    ['ftp://www.example.org', [{ text: 'ftp://www.example.org' }]],
    ['<www.example.org>', [{ text: '<' }, www('www.example.org'), { text: '>' }]],
    ['"www.example.org"', [{ text: '"' }, www('www.example.org'), { text: '"' }]],
  ];
  test('the table', () => {
    for (const [text, want] of cases) assert.deepEqual(linkParts(text), want, JSON.stringify(text));
  });
  test('a link never holds white space, angle brackets or quotes, and always opens over http(s)', () => {
    for (const [text] of cases) {
      for (const p of linkParts(text)) {
        if (!p.url) continue;
        assert.match(p.url, /^https?:\/\/[^\s<>"']+$/i, text);
        if (p.label) assert.equal(p.url, 'https://' + p.label);
      }
    }
  });
});

describe('messages of only emoji', () => {
  const cases = [
    ['👍', 1],
    ['❤️', 1],
    ['❤', 1], // typed without the emoji selector, still shown as an emoji
    ['☕', 1],
    ['👍🏽', 1], // skin tone
    ['🧑🏽‍💻', 1], // skin tone inside a joined sequence
    ['👨‍👩‍👧‍👦', 1], // family
    ['👩‍❤️‍💋‍👨', 1], // kiss: selector in the middle of the sequence
    ['🏳️‍🌈', 1], // rainbow flag
    ['🇩🇪', 1], // flag: two regional letters
    ['🏴󠁧󠁢󠁳󠁣󠁴󠁿', 1], // Scotland: tag sequence
    ['1️⃣', 1], // keycap
    ['#️⃣', 1],
    ['*⃣', 1], // keycap without the selector
    ['©️', 1],
    ['  🎉  ', 1],
    ['👍👍', 2],
    ['🇩🇪🇫🇷', 2],
    ['👨‍👩‍👧‍👦 🇩🇪', 2],
    ['😀 😃 😄', 3],
    ['1️⃣2️⃣3️⃣', 3],
    ['👍👍👍👍', 0],
    ['😀 😃 😄 😁', 0],
    ['', 0],
    ['   ', 0],
    ['ok', 0],
    ['👍 ok', 0],
    ['ok 👍', 0],
    ['👍!', 0],
    ['1', 0],
    ['#', 0],
    ['123', 0],
    ['©', 0], // a letter of the text unless asked to show as emoji
    ['™', 0],
    ['‼', 0],
    ['☺︎', 0], // asked to show as text
    ['🇩', 0], // a lone regional letter
    ['\u200d', 0],
    ['👍\u200d', 0],
    ['a\u200d👍', 0],
    ['\ufe0f', 0],
  ];
  test('the table', () => {
    for (const [text, want] of cases) assert.equal(emojiOnlyCount(text), want, JSON.stringify(text));
  });
  test('non-texts and long texts are never emoji-only', () => {
    for (const v of [null, undefined, 5, {}, ['👍']]) assert.equal(emojiOnlyCount(v), 0);
    assert.equal(emojiOnlyCount(' '.repeat(200) + '👍'), 0);
    assert.equal(EMOJI_ONLY_MAX, 3);
  });
});

// ---------------------------------------------------------------- random texts

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const PIECES = [
  'www.', 'http://', 'https://', '.', ',', ')', '(', ' ', '\n', 'a', 'w', 'example', 'org', '/', '?', '#', ':', '@', '"', "'",
  '<', '>', '👍', '🏽', '\u200d', '\ufe0f', '\u20e3', '🇩', '🇪', '1', '*', '©', '\u{E0067}', '\u{E007F}', '\ud83d', '\udc4d', 'ü',
];

test('random texts: links parse back to the text and never throw; emoji counts stay in range', () => {
  const r = rng(20250601);
  for (let i = 0; i < 20000; i++) {
    let s = '';
    const n = Math.floor(r() * 14);
    for (let j = 0; j < n; j++) s += PIECES[Math.floor(r() * PIECES.length)];
    const parts = linkParts(s);
    // nothing lost: the parts put together give the text back
    assert.equal(parts.map((p) => (p.url ? p.label || p.url : p.text)).join(''), s, JSON.stringify(s));
    for (const p of parts) if (p.url) assert.match(p.url, /^https?:\/\/[^\s<>"']+$/i, JSON.stringify(s));
    const c = emojiOnlyCount(s);
    assert.ok(Number.isInteger(c) && c >= 0 && c <= EMOJI_ONLY_MAX, JSON.stringify(s));
  }
});

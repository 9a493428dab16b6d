// Finding a chat secret in what people paste or scan, and the links that carry one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseSecret, shareLink, SECRET_RE } from '../src/app/dialogs/secret.js';

const S = 'Ab3_-xYz09QwErTyUiOpAs'; // 22 characters, as new chats get
const S16 = 'abcdefghijklmnop';
const S64 = 'A'.repeat(64);

test('parseSecret finds the secret in every form a link takes', () => {
  const cases = [
    // [input, expected]
    [S, S],
    ['#' + S, S],
    ['  #' + S + '  ', S],
    ['https://chat.example.org/app/?x=1#' + S, S],
    ['http://127.0.0.1:8080/#' + S, S],
    ['velquin:#' + S, S],
    [encodeURIComponent('https://chat.example.org/app/#' + S), S],
    ['https%3A%2F%2Fchat.example.org%2F%23' + S, S],
    ['HTTPS%3a%2f%2fchat.example.org%2f%23' + S, S], // escapes in lower case too
    [S + '&from=qr', S],
    [S + '?x', S],
    [S + ' and some more words', S],
    [S + '\nsecond line', S],
    ['https://a.example/#old#' + S, S], // the last "#" counts
    [S16, S16],
    [S64, S64],
    // not a secret
    ['abcdefghijklmno', null], // 15 characters
    [S64 + 'B', null], // 65 characters
    [S + '!', null], // a character outside the set right after
    [S + '.', null],
    ['https://chat.example.org/#', null],
    ['https://chat.example.org/' + S, null], // no fragment: a path is not a secret
    ['', null],
    ['   ', null],
    [null, null],
    [undefined, null],
    // a broken escape keeps the text as it was: its "%23" is no fragment, a real "#" still is
    ['https://x.example/%E0%A4%A%23' + S, null],
    ['https://x.example/%E0%A4%A%2F#' + S, S],
    ['#' + S.slice(0, 10) + '<b>' + S.slice(10), null],
  ];
  for (const [input, want] of cases) assert.equal(parseSecret(input), want, JSON.stringify(input));
});

test('what parseSecret gives is always a valid secret', () => {
  for (const input of [S, '#' + S16 + '&x', 'velquin:#' + S64 + ' y']) assert.match(parseSecret(input), SECRET_RE);
});

test('share links: the page address in a browser, the web copy or app scheme in the shells', () => {
  const cases = [
    [{ inApp: false, webUrl: '', href: 'https://chat.example.org/app/index.html?v=2#oldsecret' }, 'https://chat.example.org/app/index.html?v=2#' + S],
    [{ inApp: false, webUrl: '', href: 'http://127.0.0.1:4000/' }, 'http://127.0.0.1:4000/#' + S],
    [{ inApp: false, webUrl: '', href: 'file:///home/ann/page.html#x' }, 'file:///home/ann/page.html#' + S],
    [{ inApp: true, webUrl: '', href: 'http://127.0.0.1:4000/' }, 'velquin:#' + S],
    [{ inApp: true, webUrl: 'https://web.example.org/vq/', href: 'http://127.0.0.1:4000/' }, 'https://web.example.org/vq/#' + S],
  ];
  for (const [opts, want] of cases) {
    const link = shareLink(S, opts);
    assert.equal(link, want);
    assert.equal(parseSecret(link), S, 'a link made here reads back');
  }
});

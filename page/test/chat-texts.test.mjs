// The one-line texts of the chat list and header (previews, call titles, status, typing,
// order, window title) and the rules for profile photos and their cache.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { byNewest, callTitle, listPreview, previewOf, statusText, titleFor, typingText } from '../src/app/chats/previews.js';
import { photoHash, safePhoto, trimPics } from '../src/app/identity/photo-rules.js';
import { createHash } from 'node:crypto';

const room = (over = {}) => ({
  status: 'online', lastError: '', members: new Map(), typing: new Map(), chat: { secret: 's', name: 'Trip' }, ...over,
});
const members = (...list) => new Map(list.map((m, i) => [String(i), { id: String(i), ...m }]));

test('status texts, first match wins', () => {
  const cases = [
    [{ status: 'removed' }, 'You were removed from this chat'],
    [{ status: 'online', chat: { removedMe: { by: 'x', t: 1 } } }, 'You were removed from this chat'],
    [{ status: 'insecure' }, 'Needs https (secure page)'],
    [{ status: 'offline', lastError: 'subscribe' }, 'No connection (subscribe), retrying…'],
    [{ status: 'offline' }, 'No connection, retrying…'],
    // an error that only says the connection failed is not said twice
    [{ status: 'offline', lastError: 'connection error' }, 'No connection, retrying…'],
    [{ status: 'offline', lastError: 'mqtt: connection error' }, 'No connection, retrying…'],
    [{ status: 'offline', lastError: 'mqtt: not authorized' }, 'No connection (mqtt: not authorized), retrying…'],
    [{ status: 'connecting' }, 'Connecting…'],
    [{ members: members({ name: 'Bob', online: false }) }, 'Waiting for someone to open the link'],
    [{ members: members({ name: 'Bob', online: true }, { name: 'Cy', online: false }) }, 'Bob is online'],
    [{ members: members({ name: 'Bob', online: true }, { name: 'Cy', online: true }, { name: 'Di', online: true }) }, '3 people online'],
  ];
  for (const [over, want] of cases) assert.equal(statusText(room(over)), want);
});

test('previews: own and others, calls, attachments, white space and length', () => {
  const long = 'word '.repeat(30);
  const cases = [
    [{ mine: true, text: 'hi  there\n\tyou' }, 'You: hi there you', 'You: hi there you'],
    [{ mine: false, name: 'Ann', text: 'hello' }, 'hello', 'Ann: hello'],
    [{ mine: false, name: '', text: 'hello' }, 'hello', 'hello'],
    [{ mine: false, name: 'Ann', att: { kind: 'img' } }, 'Photo', 'Ann: Photo'],
    [{ mine: true, att: { kind: 'voice' } }, 'You: Voice message', 'You: Voice message'],
    [{ mine: false, name: 'Ann', att: { kind: 'video' } }, 'Video', 'Ann: Video'],
    [{ mine: false, name: 'Ann', att: { kind: 'weird' } }, 'File', 'Ann: File'],
    [{ mine: false, name: 'Ann', card: { type: 'call', missed: true, video: true } }, '📞 Missed video call', 'Ann: 📞 Missed video call'],
    [{ mine: true, card: { type: 'call', video: false, dur: 61 } }, 'You: 📞 Voice call', 'You: 📞 Voice call'],
    [{ mine: true, text: long }, 'You: ' + long.replace(/\s+/g, ' ').slice(0, 80), null],
  ];
  for (const [m, own, list] of cases) {
    assert.equal(previewOf(m), own);
    if (list !== null) assert.equal(listPreview(m), list);
  }
});

test('call titles', () => {
  assert.equal(callTitle({ video: true, missed: true }), 'Missed video call');
  assert.equal(callTitle({ video: false, declined: true }), 'Declined voice call');
  assert.equal(callTitle({ video: true }), 'Video call');
  assert.equal(callTitle({ video: false }), 'Voice call');
});

test('typing: signals younger than 4.5 s count', () => {
  const now = 100000;
  const typing = (...list) => new Map(list.map(([name, age], i) => [String(i), { name, ts: now - age }]));
  const cases = [
    [typing(), ''],
    [typing(['Ann', 1000]), 'Ann is typing…'],
    [typing(['Ann', 5000], ['Bob', 1000]), 'Bob is typing…'],
    [typing(['Ann', 4500]), ''],
    [typing(['Ann', 100], ['Bob', 4000]), 'Several people are typing…'],
  ];
  for (const [t, want] of cases) assert.equal(typingText(room({ typing: t }), now), want);
});

test('list order: newest message, or creation time without messages; newest first', () => {
  const r = (name, lastTs, created) => ({ lastTs, chat: { name, created } });
  const list = [r('old', 0, 1000), r('talk', 5000, 10), r('new', 0, 9000), r('recent', 7000, 20)].sort(byNewest);
  assert.deepEqual(list.map((x) => x.chat.name), ['new', 'recent', 'talk', 'old']);
});

test('window title', () => {
  assert.equal(titleFor(0), 'Velquin');
  assert.equal(titleFor(3), '(3) Velquin');
});

test('photos: only small base64 JPEG, PNG or WebP data URLs', () => {
  const ok = 'data:image/jpeg;base64,/9j/4AAQSkZJRg==';
  const cases = [
    [ok, true],
    ['data:image/png;base64,iVBORw0KGgo=', true],
    ['data:image/webp;base64,UklGRg==', true],
    ['data:image/gif;base64,R0lGOD==', false],
    ['data:image/svg+xml;base64,PHN2Zz4=', false],
    ['data:image/jpeg,plain', false],
    ['data:image/jpeg;base64,abc"onerror=x', false],
    ['https://example.org/a.jpg', false],
    ['data:image/jpeg;base64,' + 'A'.repeat(90000), false],
    [null, false],
    [42, false],
  ];
  for (const [d, want] of cases) assert.equal(safePhoto(d), want, String(d).slice(0, 40));
});

test('photo hash: the first 12 hex digits of the SHA-256 of the text; empty without a photo', async () => {
  const d = 'data:image/jpeg;base64,/9j/4AAQSkZJRg==';
  assert.equal(await photoHash(d), createHash('sha256').update(d).digest('hex').slice(0, 12));
  assert.equal(await photoHash(null), '');
});

test('the photo cache keeps the 80 newest by stored time', () => {
  const pics = Object.create(null);
  // stored out of order, so the trim must go by time, not by insertion
  const times = Array.from({ length: 81 }, (_, i) => (i * 37) % 81);
  times.forEach((t, i) => (pics['m' + i] = { ph: 'h', d: 'x', t }));
  const dropped = trimPics(pics, 80);
  assert.equal(Object.keys(pics).length, 80);
  assert.equal(dropped.length, 1);
  assert.equal(times[Number(dropped[0].slice(1))], 0, 'the oldest went');
  assert.deepEqual(trimPics(pics, 80), [], 'nothing more to drop');
});

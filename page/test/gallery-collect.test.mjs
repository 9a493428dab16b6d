// Sorting a chat's messages into the gallery's lists: photos and videos, links, other files;
// newest first, stickers left out, a message's links in reading order; the strip's newest
// photos that are on this device. Random message lists must never throw.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { collectGallery, latestMedia } from '../src/gallery/collect.js';

const att = (kind, name, state = 'done') => ({ kind, name, mime: '', size: 10, state, url: state === 'done' ? 'blob:' + name : null });
const msg = (mid, ts, fields = {}) => ({ mid, ts, from: 'a', name: 'Ann', text: '', att: null, card: null, ...fields });

const msgs = [
  msg('p1', 100, { att: att('img', 'one.png') }),
  msg('t1', 110, { text: 'see https://a.example/x and www.b.example.' }),
  msg('d1', 120, { att: att('file', 'plan.pdf') }),
  msg('v1', 130, { att: att('video', 'clip.webm'), text: 'look https://c.example' }),
  msg('s1', 140, { att: att('img', 'sticker.webp'), card: { type: 'sticker' } }),
  msg('vo', 150, { att: att('voice', 'voice.webm') }),
  msg('p2', 160, { att: att('img', 'gone.png', 'gone') }),
  // a catch-up brought an older message late
  msg('p0', 50, { att: att('img', 'old.png') }),
  msg('c1', 170, { card: { type: 'poll', q: 'https://not.a.link.example', opts: ['a', 'b'] } }),
];

test('one pass sorts photos and videos, links and other files, newest first', () => {
  const { media, links, docs } = collectGallery(msgs);
  assert.deepEqual(media.map((m) => m.mid), ['p2', 'v1', 'p1', 'p0']);
  assert.deepEqual(docs.map((m) => m.mid), ['vo', 'd1']);
  assert.deepEqual(
    links.map((l) => [l.url, l.label, l.m.mid]),
    [
      ['https://c.example', 'https://c.example', 'v1'],
      ['https://a.example/x', 'https://a.example/x', 't1'],
      ['https://www.b.example', 'www.b.example', 't1'],
    ],
  );
});

test('an empty or odd list gives empty lists', () => {
  for (const v of [[], null, undefined, 'x', [null, 5, 'm', {}]]) assert.deepEqual(collectGallery(v), { media: [], links: [], docs: [] });
});

test("the strip: the newest photos and videos that are on this device, up to the count asked", () => {
  assert.deepEqual(latestMedia(msgs, 6).map((m) => m.mid), ['p0', 'v1', 'p1']);
  assert.deepEqual(latestMedia(msgs, 2).map((m) => m.mid), ['p0', 'v1']);
  assert.deepEqual(latestMedia(null, 6), []);
});

test('random message lists never throw', () => {
  let s = 99;
  const r = () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
  const pick = (a) => a[Math.floor(r() * a.length)];
  const kinds = ['img', 'video', 'file', 'voice', 'x', null, 5];
  const texts = ['', 'https://a.example', 'www.b.example', null, 7, 'plain', 'https://'];
  for (let i = 0; i < 3000; i++) {
    const list = [];
    for (let j = Math.floor(r() * 8); j > 0; j--) {
      list.push(pick([
        null,
        { mid: 'm' + j, ts: pick([1, 'x', null, 5]), text: pick(texts), att: pick([null, 'x', { kind: pick(kinds), state: pick(['done', 'gone']) }]), card: pick([null, { type: 'sticker' }, 'x']) },
      ]));
    }
    const { media, links, docs } = collectGallery(list);
    assert.ok(Array.isArray(media) && Array.isArray(links) && Array.isArray(docs));
    latestMedia(list, 6);
  }
});

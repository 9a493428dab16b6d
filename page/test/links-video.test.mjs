// Video links that play inside the chat: which links are videos, the strict ids that go into
// the player address, hostile links that must find no player, the player bases a deployment
// may set, and random texts that must never throw or leave the allowed addresses.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import {
  videoLinkOf, videoOfUrl, playerUrl, pickVideoBases, startSeconds, DEFAULT_VIDEO, VIDEO_BASES,
} from '../src/gallery/video-rules.js';

const YT = 'dQw4w9WgXcQ';
const yt = (start = 0, tall = false) => `youtube ${YT} ${start}${tall ? ' tall' : ''}`;
// a found video, in short: site, id, start (and "tall" for upright shorts), or the file's address
const brief = (v) => (v ? (v.site === 'file' ? 'file ' + v.src : `${v.site} ${v.id} ${v.start}${v.tall ? ' tall' : ''}`) : null);

describe('recognising video links in a text', () => {
  const cases = [
    // YouTube
    [`https://www.youtube.com/watch?v=${YT}`, yt()],
    [`watch this: https://youtube.com/watch?v=${YT}&list=PL1 !`, yt()],
    [`https://m.youtube.com/watch?feature=share&v=${YT}`, yt()],
    [`https://youtu.be/${YT}`, yt()],
    [`https://youtu.be/${YT}?t=90`, yt(90)],
    [`https://www.youtube.com/watch?v=${YT}&t=1m30s`, yt(90)],
    [`https://www.youtube.com/shorts/${YT}`, yt(0, true)],
    [`https://www.youtube.com/embed/${YT}?start=5`, yt(5)],
    [`www.youtube.com/watch?v=${YT}`, yt()],
    [`(https://youtu.be/${YT}).`, yt()],
    [`HTTPS://WWW.YOUTUBE.COM/watch?v=${YT}`, yt()],
    // Vimeo
    ['https://vimeo.com/76979871', 'vimeo 76979871 0'],
    ['https://www.vimeo.com/76979871/', 'vimeo 76979871 0'],
    ['https://player.vimeo.com/video/76979871', 'vimeo 76979871 0'],
    ['https://player.vimeo.com/video/1?x=/../../y', 'vimeo 1 0'], // the query never reaches the player
    // direct files
    ['https://cdn.example.org/clips/a.mp4', 'file https://cdn.example.org/clips/a.mp4'],
    ['http://cdn.example.org/b.WEBM?x=1', 'file http://cdn.example.org/b.WEBM?x=1'],
    ['see https://x.example/c.mov, ok', 'file https://x.example/c.mov'],
    ['https://x.example/d.m4v#t=3', 'file https://x.example/d.m4v#t=3'],
    ['https://x.example/my%20clip.mp4', 'file https://x.example/my%20clip.mp4'],
    // the first playable link wins
    [`https://example.org and https://vimeo.com/1 and https://youtu.be/${YT}`, 'vimeo 1 0'],
    // no video
    ['no links', null],
    ['https://example.org/page', null],
    ['https://x.example/a.mp4.html', null],
    ['https://x.example/a.mkv', null],
    ['https://vimeo.com/channels/staffpicks', null],
    ['https://www.youtube.com/@somechannel', null],
    ['https://www.youtube.com/watch', null],
  ];
  test('the table', () => {
    for (const [text, want] of cases) assert.equal(brief(videoLinkOf(text)), want, text);
  });

  const hostile = [
    // ids of the wrong length or with other characters
    `https://www.youtube.com/watch?v=${YT}x`,
    `https://www.youtube.com/watch?v=${YT.slice(1)}`,
    'https://www.youtube.com/watch?v=dQw4w9WgX%22Q',
    'https://www.youtube.com/watch?v=dQw4w9WgX/Q',
    'https://www.youtube.com/watch?v=../../evil',
    `https://youtu.be/${YT}/../../x`,
    `https://youtu.be/x/${YT}`,
    'https://youtu.be/dQw4w9WgXc%3F',
    `https://www.youtube.com/shorts/${YT}/more`,
    'https://vimeo.com/123abc',
    'https://vimeo.com/123/456',
    'https://vimeo.com/-1',
    'https://vimeo.com/1234567890123',
    // look-alike hosts
    `https://youtube.com.evil.example/watch?v=${YT}`,
    `https://evil.example/youtube.com/watch?v=${YT}`,
    `https://evil.example/?u=https://youtu.be/${YT}`,
    `https://notyoutube.com/watch?v=${YT}`,
    `https://youtu.be.evil.example/${YT}`,
    'https://vimeo.com.evil.example/76979871',
    // credentials in the address
    `https://youtube.com@evil.example/watch?v=${YT}`,
    'https://user:pass@x.example/a.mp4',
    // other schemes
    'javascript:alert(1)//.mp4',
    'ftp://x.example/a.mp4',
    'data:video/mp4;base64,AAAA.mp4',
    `youtube.com/watch?v=${YT}`,
  ];
  test('hostile and look-alike links find no player', () => {
    for (const text of hostile) assert.equal(videoLinkOf(text), null, text);
    // an id that is right, with a longer one in the same text, still yields only the right id
    const v = videoLinkOf(`https://www.youtube.com/watch?v=${YT}"onload="x`);
    assert.equal(v && v.id, YT);
  });

  test('non-texts find nothing', () => {
    for (const v of [null, undefined, '', 42, {}, ['https://youtu.be/' + YT]]) assert.equal(videoLinkOf(v), null);
    assert.equal(videoOfUrl('not a url'), null);
  });
});

describe('player addresses', () => {
  const bases = pickVideoBases(undefined);
  const cases = [
    [`https://youtu.be/${YT}`, `https://www.youtube-nocookie.com/embed/${YT}?autoplay=1&rel=0`],
    [`https://youtu.be/${YT}?t=42`, `https://www.youtube-nocookie.com/embed/${YT}?autoplay=1&rel=0&start=42`],
    ['https://vimeo.com/76979871', 'https://player.vimeo.com/video/76979871?autoplay=1'],
    ['https://x.example/a.webm', 'https://x.example/a.webm'],
  ];
  test('the privacy-friendly players, or the file itself', () => {
    assert.deepEqual(bases, DEFAULT_VIDEO);
    for (const [link, want] of cases) assert.equal(playerUrl(videoOfUrl(link), bases), want, link);
  });
  test('a record with an id that is not strict gives no address', () => {
    assert.equal(playerUrl({ site: 'youtube', id: 'x"><script>' }, bases), '');
    assert.equal(playerUrl({ site: 'vimeo', id: '1/../2' }, bases), '');
    assert.equal(playerUrl({ site: 'other', id: '1' }, bases), '');
    assert.equal(playerUrl(null, bases), '');
  });
  test('a deployment may set its own player bases; anything but a plain http(s) folder is ignored', () => {
    assert.deepEqual(pickVideoBases({ youtube: 'http://127.0.0.1:9/yt/', vimeo: ' https://v.example/p/ ' }), {
      youtube: 'http://127.0.0.1:9/yt/',
      vimeo: 'https://v.example/p/',
    });
    for (const bad of ['javascript:alert(1)/', 'https://x.example/embed', 'https://x.example/?a=/', 'https://x.example/#/', 'ftp://x/', 42, null, 'https://x.example/"/']) {
      assert.deepEqual(pickVideoBases({ youtube: bad, vimeo: bad }), DEFAULT_VIDEO, String(bad));
    }
    assert.deepEqual(VIDEO_BASES, DEFAULT_VIDEO); // nothing set under test
    assert.equal(playerUrl(videoOfUrl('https://youtu.be/' + YT), pickVideoBases({ youtube: 'http://127.0.0.1:9/yt/' })), `http://127.0.0.1:9/yt/${YT}?autoplay=1&rel=0`);
  });
  test('start times', () => {
    const cases = [['90', 90], ['90s', 90], ['1m30s', 90], ['1h2m3s', 3723], ['2m', 120], ['1h', 3600], ['', 0], ['0', 0], ['-5', 0], ['abc', 0], ['1m30x', 0], ['99h', 0], [null, 0]];
    for (const [v, want] of cases) assert.equal(startSeconds(v), want, String(v));
  });
});

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const PIECES = [
  'https://', 'http://', 'www.', 'youtube.com', 'youtu.be', 'vimeo.com', 'player.', 'm.', '/watch?v=', '/shorts/', '/video/', '/embed/',
  YT, '76979871', '.mp4', '.webm', '/', '?', '&', '#', '=', 't=', '1m', '@', '%22', '"', '<', '..', ' ', 'x', '%', '\u0000', ':', 'evil.example',
];

test('random texts never throw, and a found player is always on an allowed address', () => {
  const r = rng(7);
  const bases = pickVideoBases(undefined);
  for (let i = 0; i < 20000; i++) {
    let s = '';
    const n = 1 + Math.floor(r() * 10);
    for (let j = 0; j < n; j++) s += PIECES[Math.floor(r() * PIECES.length)];
    const v = videoLinkOf(s);
    if (!v) continue;
    const url = playerUrl(v, bases);
    if (v.site === 'youtube') assert.match(url, /^https:\/\/www\.youtube-nocookie\.com\/embed\/[A-Za-z0-9_-]{11}\?autoplay=1&rel=0(&start=\d+)?$/, s);
    else if (v.site === 'vimeo') assert.match(url, /^https:\/\/player\.vimeo\.com\/video\/\d{1,12}\?autoplay=1$/, s);
    else {
      assert.equal(v.site, 'file', s);
      const u = new URL(url);
      assert.ok(u.protocol === 'https:' || u.protocol === 'http:', s);
      assert.match(u.pathname, /\.(mp4|webm|mov|m4v)$/i, s);
    }
  }
});

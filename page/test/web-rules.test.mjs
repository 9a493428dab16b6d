// The in-app browser's rules, without a browser: what the address bar's text means, which
// addresses may ever be loaded, the frame's sandbox, the engines, the stored records and their
// cleaners, and the view's own back and forward list. A fuzz loop at the end throws random
// text at every reader: none may throw, and no address that comes out is anything but http(s).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { ADDRESS_MAX, decideAddress, isLocalHost, refusalText, sandboxFor, webUrl } from '../src/web/address.js';
import {
  CUSTOM_ENGINE, DEFAULT_ENGINE, ENGINES, QUERY_MAX, customEngine, engineList, pickEngine, searchName, searchUrl,
} from '../src/web/engines.js';
import {
  DEFAULT_FAVS, FAVS_MAX, HISTORY_MAX, NAME_MAX, addFav, addVisit, cleanEngine, cleanFav, cleanFavs, cleanHistory, cleanLast,
  cleanPrivate, cleanVisit, hasFav, hostOf, pageKey, removeFav, removeVisit, siteName,
} from '../src/web/records.js';
import * as nav from '../src/web/nav-stack.js';

const DDG = pickEngine('ddg');
const isWeb = (u) => /^https?:$/.test(new URL(u).protocol);

/** A small seeded generator, so a failing fuzz run can be repeated. */
function rng(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

describe('address or search', () => {
  test('what typed text means', () => {
    const q = (w) => 'https://duckduckgo.com/?q=' + encodeURIComponent(w);
    const cases = [
      // [typed, kind, url]
      ['example.com', 'url', 'https://example.com/'],
      ['  example.com/path?x=1#top  ', 'url', 'https://example.com/path?x=1#top'],
      ['Example.COM', 'url', 'https://example.com/'],
      ['sub.example.co.uk/a b', 'search', q('sub.example.co.uk/a b')],
      ['https://example.com', 'url', 'https://example.com/'],
      ['HTTP://Example.com/A', 'url', 'http://example.com/A'],
      ['http://user:pw@bank.example@evil.example/', 'url', 'http://evil.example/'],
      ['https://bank.example@evil.example/x', 'url', 'https://evil.example/x'],
      ['example.com:8080/x', 'url', 'https://example.com:8080/x'],
      ['localhost', 'url', 'http://localhost/'],
      ['localhost:3000', 'url', 'http://localhost:3000/'],
      ['127.0.0.1:8080/a.html', 'url', 'http://127.0.0.1:8080/a.html'],
      ['192.168.1.1', 'url', 'http://192.168.1.1/'],
      ['8.8.8.8', 'url', 'https://8.8.8.8/'],
      ['[::1]:8080', 'url', 'http://[::1]:8080/'],
      ['münchen.de', 'url', 'https://xn--mnchen-3ya.de/'],
      ['xn--mnchen-3ya.de', 'url', 'https://xn--mnchen-3ya.de/'],
      ['hello', 'search', q('hello')],
      ['hello world', 'search', q('hello world')],
      ['  weather\n in   Berlin ', 'search', q('weather in Berlin')],
      ['3.14', 'search', q('3.14')],
      ['999.1.1.1', 'search', q('999.1.1.1')],
      ['a.b', 'search', q('a.b')],
      ['user@example.com', 'search', q('user@example.com')],
      ['note: buy milk', 'search', q('note: buy milk')],
      ['c++ & rust?', 'search', q('c++ & rust?')],
      ['100% #1', 'search', q('100% #1')],
      ['', 'empty'],
      ['   \n\t ', 'empty'],
    ];
    for (const [typed, kind, url] of cases) {
      const d = decideAddress(typed, DDG);
      assert.equal(d.kind, kind, JSON.stringify(typed));
      if (url) assert.equal(d.url, url, JSON.stringify(typed));
    }
  });

  test('anything but a web address is refused, however it is dressed', () => {
    const refused = [
      'javascript:alert(1)', 'JavaScript:alert(1)', '  javascript:alert(1)', '\u0000javascript:alert(1)', 'java\nscript:alert(1)',
      'java\tscript:alert(1)', 'javascript: alert(1)', 'javascript:1', 'vbscript:msgbox', 'data:text/html,<script>alert(1)</script>',
      'data: text/html hi', 'file:///etc/passwd', 'FILE:///C:/Windows', 'blob:https://example.com/x', 'about:blank',
      'chrome://settings', 'view-source:https://example.com', 'mailto:a@b.c', 'tel:123', 'ftp://example.com', 'ws://example.com',
      'intent://x#Intent;end', 'magnet:?xt=urn:btih:abc', 'velquin:#abc',
    ];
    for (const typed of refused) {
      const d = decideAddress(typed, DDG);
      assert.deepEqual(d, { kind: 'error', reason: 'scheme' }, JSON.stringify(typed));
    }
    assert.deepEqual(decideAddress('http://', DDG), { kind: 'error', reason: 'bad' });
    assert.deepEqual(decideAddress('https://exa mple.com', DDG), { kind: 'error', reason: 'bad' });
    assert.deepEqual(decideAddress('example.com/' + 'a'.repeat(ADDRESS_MAX), DDG), { kind: 'error', reason: 'long' });
  });

  test('a search carries its words, with runs of blanks made one', () => {
    assert.deepEqual(decideAddress('  red \n  apples ', DDG), { kind: 'search', url: 'https://duckduckgo.com/?q=red%20apples', words: 'red apples' });
    assert.equal(searchName('red apples', DDG), 'red apples – DuckDuckGo');
    assert.equal(searchName(' ' + 'w'.repeat(90), DDG), 'w'.repeat(60) + ' – DuckDuckGo');
    assert.equal(searchName('x', null), 'x');
  });

  test('each refusal has a line that says why', () => {
    assert.equal(refusalText('scheme'), 'Only web addresses (http and https) can be opened here');
    assert.equal(refusalText('long'), 'That address is too long');
    assert.equal(refusalText('bad'), 'That address cannot be opened');
  });

  test('only http and https pass the last check, without a user name in front', () => {
    const cases = [
      ['https://example.com', 'https://example.com/'],
      ['http://a.example:81/p?q#f', 'http://a.example:81/p?q#f'],
      ['https://u:p@example.com/', 'https://example.com/'],
      ['javascript:alert(1)', null], ['data:,x', null], ['file:///x', null], ['about:blank', null], ['example.com', null],
      ['https://', null], ['', null], [null, null], [42, null], [{}, null], ['https://' + 'a'.repeat(ADDRESS_MAX), null],
    ];
    for (const [given, want] of cases) assert.equal(webUrl(given), want, JSON.stringify(given));
  });

  test('local hosts are reached over http, the rest over https', () => {
    for (const host of ['localhost', 'app.localhost', 'nas.local', '127.0.0.1', '10.1.2.3', '192.168.0.10', '172.16.0.1', '172.31.9.9', '[::1]']) {
      assert.equal(isLocalHost(host), true, host);
    }
    for (const host of ['example.com', '8.8.8.8', '172.32.0.1', '11.0.0.1', 'localhost.example.com', '']) {
      assert.equal(isLocalHost(host), false, host);
    }
  });

  test('the frame never gets top navigation, and the app’s own origin loses its origin', () => {
    const app = 'http://127.0.0.1:4000';
    const foreign = sandboxFor('https://example.com/', app).split(' ');
    assert.deepEqual(foreign.sort(), ['allow-forms', 'allow-popups', 'allow-same-origin', 'allow-scripts']);
    const own = sandboxFor('http://127.0.0.1:4000/x', app).split(' ');
    assert.ok(!own.includes('allow-same-origin'), 'own origin must not keep its origin next to scripts');
    for (const s of [foreign, own, sandboxFor('nonsense', app).split(' '), sandboxFor('https://x.example/', 'null').split(' ')]) {
      assert.ok(!s.some((t) => t.startsWith('allow-top-navigation')), s.join(' '));
      assert.ok(!s.includes('allow-popups-to-escape-sandbox'), 'popups keep the sandbox');
    }
  });
});

describe('search engines', () => {
  test('the built-in engines search over https with the words encoded', () => {
    assert.ok(ENGINES.length >= 4);
    assert.equal(DEFAULT_ENGINE, 'ddg');
    const names = ENGINES.map((e) => e.name);
    for (const n of ['DuckDuckGo', 'Startpage', 'Google', 'Bing']) assert.ok(names.includes(n), n);
    for (const e of ENGINES) {
      const u = new URL(searchUrl(e, 'a&b=c d/é'));
      assert.equal(u.protocol, 'https:', e.id);
      assert.ok([...u.searchParams.values()].includes('a&b=c d/é'), e.id);
    }
    // "$&" in the words is text, not a replacement pattern
    assert.equal(searchUrl(DDG, '$&$1'), 'https://duckduckgo.com/?q=%24%26%241');
    assert.equal(searchUrl(DDG, 'x'.repeat(QUERY_MAX + 50)), 'https://duckduckgo.com/?q=' + 'x'.repeat(QUERY_MAX));
    assert.equal(searchUrl(null, 'a'), 'https://duckduckgo.com/?q=a');
    // half a surrogate pair (a cut through an emoji) is encoded as a replacement character
    assert.equal(searchUrl(DDG, 'a\ud83d'), 'https://duckduckgo.com/?q=a%EF%BF%BD');
    assert.equal(searchUrl(DDG, '\ude00b'), 'https://duckduckgo.com/?q=%EF%BF%BDb');
    assert.equal(searchUrl(DDG, '😀'), 'https://duckduckgo.com/?q=%F0%9F%98%80');
  });

  test('a deployment may add one engine; unusable values add none', () => {
    const cases = [
      ['http://127.0.0.1:9/find?q=%s', { id: CUSTOM_ENGINE, name: 'Custom', url: 'http://127.0.0.1:9/find?q=%s' }],
      [{ name: ' Local ', url: 'https://s.example/?k=%s' }, { id: CUSTOM_ENGINE, name: 'Local', url: 'https://s.example/?k=%s' }],
      ['https://s.example/?q=', null], ['javascript:alert("%s")', null], ['data:text/html,%s', null], [{ url: 5 }, null],
      [null, null], [undefined, null], [42, null], ['https://%s', null],
    ];
    for (const [over, want] of cases) {
      assert.deepEqual(customEngine(over) && { ...customEngine(over) }, want, JSON.stringify(over));
      assert.equal(engineList(over).length, ENGINES.length + (want ? 1 : 0));
    }
    assert.equal(pickEngine('custom', engineList('http://127.0.0.1:9/?q=%s')).id, 'custom');
    assert.equal(pickEngine('custom').id, 'ddg', 'without the added engine its id falls back');
    assert.equal(pickEngine('nope').id, 'ddg');
  });
});

describe('history', () => {
  const v = (u, t, n) => ({ u, n, t });

  test('read back newest first, one entry per page, at most 200', () => {
    const stored = [
      v('https://a.example/', 10), v('https://b.example/', 30), v('https://a.example/#part', 20), v('https://c.example/x', 5, 'C page'),
      v('javascript:alert(1)', 99), v('file:///x', 98), { u: 5 }, null, 'text', v('https://d.example/', 'soon'),
    ];
    const list = cleanHistory(stored);
    assert.deepEqual(list.map((x) => x.u), ['https://b.example/', 'https://a.example/#part', 'https://c.example/x', 'https://d.example/']);
    assert.equal(list[2].n, 'C page');
    assert.equal(list[0].n, 'b.example', 'a page without a name gets its host');
    assert.equal(list[3].t, 0, 'a broken time reads as unknown');
    const many = Array.from({ length: 450 }, (_, i) => v(`https://s${i}.example/`, i + 1));
    const capped = cleanHistory(many);
    assert.equal(capped.length, HISTORY_MAX);
    assert.equal(capped[0].u, 'https://s449.example/');
  });

  test('garbage reads as an empty history', () => {
    for (const raw of [undefined, null, 0, 'x', {}, { length: 3 }, [null, 1, 'a']]) assert.deepEqual(cleanHistory(raw), []);
  });

  test('a visit moves the page to the top; the list never grows past 200', () => {
    let list = [];
    list = addVisit(list, 'https://a.example/', '', 1);
    list = addVisit(list, 'https://b.example/', '', 2);
    list = addVisit(list, 'https://a.example/#x', '', 3);
    assert.deepEqual(list.map((x) => [x.u, x.t]), [['https://a.example/#x', 3], ['https://b.example/', 2]]);
    assert.deepEqual(addVisit(list, 'javascript:alert(1)', '', 4), list, 'a bad address leaves the list as it was');
    for (let i = 0; i < 260; i++) list = addVisit(list, `https://p${i}.example/`, '', 10 + i);
    assert.equal(list.length, HISTORY_MAX);
    assert.equal(list[0].u, 'https://p259.example/');
    assert.equal(new Set(list.map((x) => pageKey(x.u))).size, HISTORY_MAX);
    assert.equal(removeVisit(list, 'https://p259.example/#y').length, HISTORY_MAX - 1);
  });

  test('a visit without a name keeps the name the page had', () => {
    let list = addVisit([], 'https://s.example/?q=tea', 'tea – S', 1);
    list = addVisit(list, 'https://o.example/', '', 2);
    list = addVisit(list, 'https://s.example/?q=tea', '', 3);
    assert.deepEqual(list.map((x) => [x.n, x.t]), [['tea – S', 3], ['o.example', 2]]);
    list = addVisit(list, 'https://s.example/?q=tea', 'tea again', 4);
    assert.equal(list[0].n, 'tea again', 'a new name wins');
    assert.deepEqual(addVisit([null, 5, { u: 7 }], 'https://a.example/', '', 1).map((x) => x.u).slice(0, 1), ['https://a.example/']);
  });

  test('entries are cleaned field by field', () => {
    const cases = [
      [{ u: 'https://a.example/p/', n: '  Two\n words ', t: 5.7 }, { u: 'https://a.example/p/', n: 'Two words', t: 5 }],
      [{ u: 'https://a.example/p%20q/', t: -1 }, { u: 'https://a.example/p%20q/', n: 'a.example/p q', t: 0 }],
      [{ u: 'https://www.a.example/', n: 'x'.repeat(200) }, { u: 'https://www.a.example/', n: 'x'.repeat(NAME_MAX), t: 0 }],
      [{ u: 'https://a.example/%E0%A4%A', n: 7 }, { u: 'https://a.example/%E0%A4%A', n: 'a.example/%E0%A4%A', t: 0 }],
      [{ u: 'data:,x' }, null], [{}, null], [[], null], [null, null],
    ];
    for (const [raw, want] of cases) assert.deepEqual(cleanVisit(raw), want, JSON.stringify(raw));
  });

  test('site names', () => {
    assert.equal(hostOf('https://www.example.com:8080/a'), 'example.com:8080');
    assert.equal(siteName('https://www.example.com/'), 'example.com');
    assert.equal(siteName('https://example.com/wiki/Caf%C3%A9/'), 'example.com/wiki/Café');
    assert.equal(siteName('nonsense'), '');
  });
});

describe('favourites, engine, private mode, last address', () => {
  test('defaults only while the list was never set (or is unreadable)', () => {
    for (const raw of [undefined, null, 'x', 5, {}]) assert.deepEqual(cleanFavs(raw), DEFAULT_FAVS.map((f) => ({ ...f })));
    assert.deepEqual(cleanFavs([]), [], 'a list the user emptied stays empty');
    assert.ok(DEFAULT_FAVS.length >= 2 && DEFAULT_FAVS.length <= 6);
    for (const f of DEFAULT_FAVS) assert.equal(webUrl(f.u), f.u);
  });

  test('stored favourites are cleaned, de-duplicated and capped', () => {
    const raw = [
      { u: 'https://a.example/', n: 'A' }, { u: 'https://a.example/#x', n: 'A again' }, { u: 'javascript:alert(1)', n: 'bad' },
      { u: 'https://b.example/x' }, 'junk', null,
      ...Array.from({ length: 80 }, (_, i) => ({ u: `https://f${i}.example/` })),
    ];
    const list = cleanFavs(raw);
    assert.equal(list.length, FAVS_MAX);
    assert.deepEqual(list.slice(0, 2), [{ u: 'https://a.example/', n: 'A' }, { u: 'https://b.example/x', n: 'b.example/x' }]);
    assert.equal(cleanFav({ u: 'file:///x' }), null);
  });

  test('add, rename, remove', () => {
    let list = addFav([], 'https://a.example/', 'A');
    list = addFav(list, 'https://b.example/', '');
    assert.deepEqual(list, [{ u: 'https://a.example/', n: 'A' }, { u: 'https://b.example/', n: 'b.example' }]);
    list = addFav(list, 'https://a.example/#top', 'Renamed');
    assert.deepEqual(list.map((f) => f.n), ['Renamed', 'b.example']);
    assert.equal(hasFav(list, 'https://b.example/#q'), true);
    assert.deepEqual(addFav(list, 'javascript:alert(1)', 'x'), list);
    list = removeFav(list, 'https://a.example/');
    assert.deepEqual(list.map((f) => f.u), ['https://b.example/']);
    assert.equal(hasFav(list, 'https://a.example/'), false);
    assert.equal(hasFav(null, 'https://a.example/'), false);
  });

  test('the other keys fall back to their defaults', () => {
    const ids = ['ddg', 'google'];
    const engineCases = [['google', 'google'], ['ddg', 'ddg'], ['GOOGLE', 'ddg'], ['x', 'ddg'], [1, 'ddg'], [null, 'ddg'], [undefined, 'ddg']];
    for (const [raw, want] of engineCases) assert.equal(cleanEngine(raw, ids), want, String(raw));
    const privCases = [[true, true], [1, true], [false, false], [0, false], ['true', false], ['1', false], [{}, false], [undefined, false]];
    for (const [raw, want] of privCases) assert.equal(cleanPrivate(raw), want, String(raw));
    const lastCases = [['https://a.example', 'https://a.example/'], ['javascript:alert(1)', null], [5, null], [undefined, null]];
    for (const [raw, want] of lastCases) assert.equal(cleanLast(raw), want, String(raw));
  });
});

describe('back and forward', () => {
  test('a walk through the view’s own list', () => {
    let s = nav.newStack();
    assert.equal(nav.current(s), null, 'it starts on the home page');
    assert.equal(nav.canBack(s), false);
    s = nav.push(s, 'https://a.example/');
    s = nav.push(s, 'https://b.example/');
    assert.equal(nav.push(s, 'https://b.example/'), s, 'opening the page shown again adds no step');
    s = nav.back(s);
    assert.equal(nav.current(s), 'https://a.example/');
    assert.equal(nav.canForward(s), true);
    s = nav.back(s);
    assert.equal(nav.current(s), null);
    assert.equal(nav.back(s), s, 'nothing before the home page');
    s = nav.forward(s);
    s = nav.push(s, 'https://c.example/');
    assert.deepEqual(s.entries, [null, 'https://a.example/', 'https://c.example/'], 'a new page cuts off what was ahead');
    assert.equal(nav.forward(s), s);
    s = nav.home(s);
    assert.equal(nav.current(s), null);
    assert.equal(nav.current(nav.back(s)), 'https://c.example/', 'back from home returns to the page');
    assert.equal(nav.home(s), s);
  });

  test('a long walk keeps the home page at the bottom and the newest pages', () => {
    let s = nav.newStack();
    for (let i = 0; i < nav.STACK_MAX + 30; i++) s = nav.push(s, `https://p${i}.example/`);
    assert.equal(s.entries.length, nav.STACK_MAX);
    assert.equal(s.entries[0], null);
    assert.equal(nav.current(s), `https://p${nav.STACK_MAX + 29}.example/`);
  });
});

describe('fuzz', () => {
  const ALPHABET = [
    'a', 'Z', '0', '9', '.', ':', '/', '?', '#', '@', '[', ']', '%', ' ', '\t', '\n', '\u0000', '\u00a0', 'é', '中', '\ud83d',
    'javascript:', 'data:', 'file:', 'http:', 'https://', '//', 'xn--', 'www.', '.com', 'localhost', '127.0.0.1', ':8080', '\\',
  ];
  const randText = (r) => {
    let s = '';
    const n = Math.floor(r() * 24);
    for (let i = 0; i < n; i++) s += ALPHABET[Math.floor(r() * ALPHABET.length)];
    return s;
  };
  const randValue = (r) => {
    const k = Math.floor(r() * 8);
    if (k === 0) return null;
    if (k === 1) return r() * 1e15 - 5e14;
    if (k === 2) return { u: randText(r), n: randText(r), t: r() * 1e13 };
    if (k === 3) return [randValue(r), randValue(r)];
    if (k === 4) return { u: r() > 0.5 ? 'https://' + randText(r) : randText(r) };
    return randText(r);
  };

  test('random text never throws and never gives a non-web address', () => {
    const r = rng(0x5eed);
    const engines = engineList('http://127.0.0.1:9/s?q=%s');
    for (let i = 0; i < 20000; i++) {
      const text = randText(r);
      const engine = engines[Math.floor(r() * engines.length)];
      const d = decideAddress(text, engine);
      assert.ok(['url', 'search', 'empty', 'error'].includes(d.kind), text);
      if (d.kind === 'url' || d.kind === 'search') {
        assert.ok(isWeb(d.url), JSON.stringify(text) + ' → ' + d.url);
        assert.equal(webUrl(d.url), d.url, 'what comes out passes the last check as it is');
      }
      const w = webUrl(text);
      if (w !== null) assert.ok(isWeb(w), text);
      assert.ok(!sandboxFor(text, 'http://127.0.0.1:1').includes('top-navigation'));
    }
  });

  test('random stored values never throw and read back as clean records', () => {
    const r = rng(42);
    for (let i = 0; i < 3000; i++) {
      const raw = Array.from({ length: Math.floor(r() * 6) }, () => randValue(r));
      const hist = cleanHistory(r() > 0.1 ? raw : randValue(r));
      for (const x of hist) assert.ok(isWeb(x.u) && typeof x.n === 'string' && Number.isFinite(x.t));
      const fav = cleanFavs(r() > 0.1 ? raw : randValue(r));
      for (const x of fav) assert.ok(isWeb(x.u) && typeof x.n === 'string');
      const after = addVisit(hist, randText(r), randText(r), r() * 1e13);
      assert.ok(after.length <= HISTORY_MAX && after.every((x) => isWeb(x.u)));
      const favs = addFav(fav, randText(r), randText(r));
      assert.ok(favs.every((x) => isWeb(x.u)));
      // the list helpers take unclean lists too
      for (const out of [addVisit(raw, randText(r), '', 1), removeVisit(raw, randText(r)), addFav(raw, randText(r), ''), removeFav(raw, randText(r))]) {
        assert.ok(Array.isArray(out) && out.every((x) => x && typeof x.u === 'string'));
      }
      assert.equal(typeof hasFav(raw, randText(r)), 'boolean');
      const last = cleanLast(randValue(r));
      assert.ok(last === null || isWeb(last));
      cleanEngine(randValue(r), ['ddg']);
      cleanPrivate(randValue(r));
      customEngine(randValue(r));
    }
  });
});

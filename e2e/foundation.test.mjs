// The page's foundation in a real headless Chromium: storage and file-store failure rules,
// where the page thinks it runs (browser, desktop host, phone shell), the deployment
// overrides, the modal, menu and toast, the action hook, the start sequence and the clock.
// The page is served on 127.0.0.1 by a server that also plays the desktop host's command
// endpoint.

import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { fixtures, pageHtml } from './fixtures.mjs';

const INSECURE_HOST = 'insecure.vq.test';
const ANDROID_UA =
  'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36';
const TOKEN = 'tok-3f9a';

// What the stand-in desktop host received and will answer on /api/c.
const host = { calls: [], answers: {} };

async function hostApi(req, res) {
  if (req.method !== 'POST' || req.url !== '/api/c') return false;
  let body = '';
  for await (const c of req) body += c;
  const call = { token: req.headers['x-vq-token'], type: req.headers['content-type'], body: JSON.parse(body) };
  host.calls.push(call);
  if (call.token !== TOKEN) res.writeHead(403).end('forbidden');
  else res.writeHead(200, { 'content-type': 'text/plain' }).end(host.answers[call.body.c] ?? '');
  return true;
}

const fx = fixtures({
  pageOptions: { handle: hostApi },
  // a host name that is not loopback, so the page is not a secure context there
  args: [`--host-resolver-rules=MAP ${INSECURE_HOST} 127.0.0.1`],
});

// the page as a file, for the cases that open it from disk
let pageFile;
before(() => {
  const dir = mkdtempSync(join(tmpdir(), 'vq-foundation-'));
  writeFileSync(join(dir, 'page.html'), pageHtml());
  pageFile = pathToFileURL(join(dir, 'page.html')).href;
  fx.track({ close: () => rmSync(dir, { recursive: true, force: true }) });
});

/**
 * A bare page of its own: nothing stored but `items` (seeded once per tab); the other options
 * go to fx.person. With `clock` (ms) the page runs on a fake clock that stands still at `start`
 * until moved.
 */
async function open({ url, userAgent, clock, ...opts } = {}) {
  const p = await fx.person({
    base: url ?? fx.base, once: 'tab', ...opts, open: false,
    context: { userAgent, viewport: { width: 1000, height: 700 } },
  });
  if (clock) {
    await p.context.clock.install({ time: clock });
    await p.context.clock.pauseAt(clock + 1000);
    p.start = clock + 1000;
  }
  await p.open();
  return p;
}

// ---------------------------------------------------------------- init scripts (run in the page)

function breakStorage() {
  const fail = () => {
    throw new DOMException('blocked', 'SecurityError');
  };
  Storage.prototype.getItem = fail;
  Storage.prototype.setItem = () => {
    throw new DOMException('full', 'QuotaExceededError');
  };
  Storage.prototype.removeItem = fail;
}

function removeIndexedDB() {
  Object.defineProperty(window, 'indexedDB', { value: undefined, configurable: true });
}

// Stand-ins for the screens built on top of the foundation: each records its call in
// window.__calls. They are put into the hook table the moment the bundle publishes it, so
// the start sequence sees them.
function recordingHooks(cfg) {
  window.__calls = [];
  // looked up on every call, so a test may swap in a fresh list
  const push = (entry) => window.__calls.push(entry);
  const rec = (name) => () => push(name);
  const room = (chat) => ({
    chat,
    key: chat.noKey ? null : 'key',
    dead: !!chat.dead,
    anyReady: () => !!chat.ready,
    hello: () => push('hello:' + chat.secret),
    connect: () => push('connect:' + chat.secret),
    wake: () => push('wake:' + chat.secret),
    sendBye: () => push('bye:' + chat.secret),
    saveSoonNow: () => push('save:' + chat.secret),
  });
  const stand = {
    loadIdentity: () => {
      push('loadIdentity');
      window.me = cfg.me || { id: 'me000001', name: 'Ann' };
      window.chats = cfg.chats || [];
    },
    loadKeys: rec('loadKeys'),
    wire: [rec('wire')],
    showLock: rec('showLock'),
    deskStart: rec('deskStart'),
    drawProfile: rec('drawProfile'),
    editProfile: rec('editProfile'),
    permPopup: (video) => push('permPopup:' + video),
    makeRoom: (chat) => {
      push('makeRoom:' + chat.secret);
      return room(chat);
    },
    startLegacy: (chat, secret) => push('legacy:' + chat.secret + '>' + secret),
    renderList: rec('renderList'),
    parseSecret: (text) => {
      const m = /#([A-Za-z0-9_-]{16,64})(?:[&?\s].*)?$/.exec(String(text));
      return m ? m[1] : null;
    },
    addChat: (secret, name) => {
      push('addChat:' + secret + ':' + name);
      if (!window.rooms.has(secret)) window.rooms.set(secret, room({ secret, name }));
      return window.rooms.get(secret);
    },
    openChat: (r) => {
      push('openChat:' + r.chat.secret);
      window.active = r;
    },
  };
  let held;
  Object.defineProperty(window, 'vqHooks', {
    configurable: true,
    get: () => held,
    set: (v) => {
      held = Object.assign(v, stand);
    },
  });
}

const calls = (page) => page.evaluate(() => window.__calls.slice());

// ---------------------------------------------------------------- storage

describe('local storage and the file store', () => {
  test('unreadable stored values read as the default and the page still starts', async () => {
    const p = await open({
      items: { 'vq.diag': '{"not": json', 'vq.theme': '"dark', 'vq.lock': 'garbage', 'vq.nameAsked': '{' },
    });
    const r = await p.page.evaluate(() => {
      const { store } = window.vq;
      return {
        diag: store.get('vq.diag', 'fallback'),
        missing: store.get('vq.none', 7),
        theme: document.documentElement.dataset.theme ?? null,
        hooked: typeof window.vqAction === 'function' && typeof window.vqTick === 'function',
        icons: document.querySelectorAll('#newBtn svg').length,
      };
    });
    assert.deepEqual(r, { diag: 'fallback', missing: 7, theme: null, hooked: true, icons: 1 });

    // values round-trip as JSON; a stored null is a value, not a missing item
    const round = await p.page.evaluate(() => {
      const { store } = window.vq;
      store.set('vq.x', { a: [1, 'two'], b: null });
      store.set('vq.n', null);
      const out = { x: store.get('vq.x', 0), raw: localStorage.getItem('vq.x'), n: store.get('vq.n', 'd') };
      store.del('vq.x');
      out.gone = store.get('vq.x', 'd');
      return out;
    });
    assert.deepEqual(round, { x: { a: [1, 'two'], b: null }, raw: '{"a":[1,"two"],"b":null}', n: null, gone: 'd' });
    await p.close();
  });

  test('the saved light or dark mode wins over the system, and absent follows it', async () => {
    const bg = async (scheme, theme) => {
      const p = await fx.person({ context: { colorScheme: scheme }, items: theme ? { 'vq.theme': JSON.stringify(theme) } : {} });
      const r = await p.page.evaluate(() => [getComputedStyle(document.body).backgroundColor, window.vq.isDark()]);
      await p.close({ check: false });
      return r;
    };
    const light = await bg('light', null);
    const dark = await bg('dark', null);
    assert.notEqual(light[0], dark[0]);
    assert.deepEqual([light[1], dark[1]], [false, true]);
    assert.deepEqual(await bg('light', 'dark'), dark);
    assert.deepEqual(await bg('dark', 'light'), light);
  });

  test('blocked or full storage never throws: reads give the default, writes are dropped', async () => {
    const p = await open({ init: [[breakStorage]] });
    const r = await p.page.evaluate(() => {
      const { store, dlog, logEntries } = window.vq;
      store.set('vq.me', { id: 'x' });
      store.del('vq.me');
      dlog('warn', 'still logging');
      return { get: store.get('vq.me', 'def'), log: logEntries().map((e) => e[2]) };
    });
    assert.deepEqual(r, { get: 'def', log: ['still logging'] });
    await p.close();
  });

  test('the connection log keeps 600 entries of at most 180 characters and writes once, 800 ms after the last entry', async () => {
    const p = await open({ clock: Date.now(), items: { 'vq.diag': '{"an":"object"}' } });
    await p.page.evaluate(() => {
      for (let i = 0; i < 605; i++) window.vq.dlog('net', 'entry ' + i + ' ' + 'x'.repeat(i === 604 ? 400 : 0));
    });
    await p.page.clock.runFor(799);
    assert.equal(await p.page.evaluate(() => localStorage.getItem('vq.diag')), '{"an":"object"}');
    await p.page.evaluate(() => window.vq.dlog('net', 'last'));
    await p.page.clock.runFor(799);
    assert.equal(await p.page.evaluate(() => localStorage.getItem('vq.diag')), '{"an":"object"}', 'each entry restarts the delay');
    await p.page.clock.runFor(2);
    const stored = await p.page.evaluate(() => JSON.parse(localStorage.getItem('vq.diag')));
    assert.equal(stored.length, 600);
    assert.equal(stored[0][2], 'entry 6 ', 'the oldest entries were dropped');
    assert.equal(stored[598][2].length, 180);
    assert.deepEqual(stored[599].slice(1), ['net', 'last']);
    assert.equal(typeof stored[599][0], 'number');
    await p.close();
  });

  test('the file store keeps blobs, and delPrefix removes only keys that begin with the prefix', async () => {
    const p = await open();
    const r = await p.page.evaluate(async () => {
      const { idb } = window.vq;
      const keys = ['abc|m1', 'abc|m2', 'abcd|m1', 'ab|m1', 'abc', 'look:wall'];
      const puts = [];
      for (const k of keys) puts.push(await idb.put(k, { blob: new Blob([k], { type: 'text/plain' }), t: 5 }));
      const kept = await idb.get('abc|m1');
      const text = await kept.blob.text();
      await idb.delPrefix('abc|');
      await idb.del('look:wall');
      const left = {};
      for (const k of keys) left[k] = (await idb.get(k)) !== null;
      return { puts, text, t: kept.t, missing: await idb.get('nothing'), left };
    });
    assert.deepEqual(r, {
      puts: [true, true, true, true, true, true],
      text: 'abc|m1',
      t: 5,
      missing: null,
      left: { 'abc|m1': false, 'abc|m2': false, 'abcd|m1': true, 'ab|m1': true, abc: true, 'look:wall': false },
    });
    // the store lives on across a reload
    await p.page.reload();
    assert.equal(await p.page.evaluate(async () => (await window.vq.idb.get('abcd|m1')).t), 5);
    await p.close();
  });

  test('without IndexedDB files are simply not kept', async () => {
    const p = await open({ init: [[removeIndexedDB]] });
    const r = await p.page.evaluate(async () => {
      const { idb } = window.vq;
      return [await idb.put('k', { t: 1 }), await idb.get('k'), await idb.del('k'), await idb.delPrefix('k|')];
    });
    assert.deepEqual(r, [false, null, undefined, undefined]);
    await p.close();
  });
});

// ---------------------------------------------------------------- environment

describe('where the page runs', () => {
  test('in an ordinary browser: no host, commands fall back to the prompt, no pending action is asked for', async () => {
    const p = await open({ clock: Date.now() });
    const dialogs = [];
    p.page.on('dialog', async (d) => {
      dialogs.push([d.type(), d.message(), d.defaultValue()]);
      await d.accept('typed');
    });
    await p.page.clock.runFor(1000); // past the 600 ms pending-action fetch of the app shells
    const r = await p.page.evaluate(() => ({
      desk: window.vq.DESK,
      inApp: window.vq.IN_APP,
      answer: window.vq.nat('bq', null),
      secure: isSecureContext,
      banners: document.querySelectorAll('.banner').length,
    }));
    assert.deepEqual(r, { desk: null, inApp: false, answer: 'typed', secure: true, banners: 0 });
    assert.deepEqual(dialogs, [['prompt', 'bq', '']]);
    await p.close();
  });

  test('under the desktop host: commands go to /api/c with the token, and the pending action is fetched at start', async () => {
    host.calls.length = 0;
    host.answers = { p: 'about', au: '0' };
    const p = await open({
      clock: Date.now(),
      globals: { VQ_DESKTOP: { token: TOKEN, version: 'v1' } },
      init: [[recordingHooks, {}]],
    });
    await p.page.evaluate(() => {
      window.vqHooks.aboutModal = () => window.__calls.push('aboutModal');
    });
    await p.page.clock.runFor(600);
    assert.deepEqual(host.calls.map((c) => c.body), [{ c: 'p', d: '' }]);
    assert.ok((await calls(p.page)).includes('aboutModal'), 'the pending action was dispatched');

    const r = await p.page.evaluate(() => {
      const { nat, appNote, appUnnote, DESK, IN_APP } = window.vq;
      appNote('chat', 'Ann', 'hello'); // the host notifies by itself
      appUnnote('secret\nwith break');
      return { desk: DESK, inApp: IN_APP, au: nat('au', null), num: nat('zz', 42) };
    });
    assert.deepEqual(r, { desk: { token: TOKEN, version: 'v1' }, inApp: true, au: '0', num: '' });
    assert.deepEqual(
      host.calls.slice(1).map((c) => [c.token, c.type, c.body]),
      [
        [TOKEN, 'application/json', { c: 'nc', d: 'secret with break' }],
        [TOKEN, 'application/json', { c: 'au', d: '' }],
        [TOKEN, 'application/json', { c: 'zz', d: '42' }],
      ],
    );
    await p.close();
  });

  test('under the desktop host a refused or failed command gives null', async () => {
    const p = await open({ globals: { VQ_DESKTOP: { token: 'wrong', version: 'v1' } } });
    assert.equal(await p.page.evaluate(() => window.vq.nat('au', '')), null);
    await p.close();
  });

  test('in the phone shell: a file page on Android reaches the shell bridge; notifications hide text when the lock says so', async () => {
    const shell = () => {
      window.__shell = [];
      window.VQShell = {
        cmd(c, d) {
          window.__shell.push([c, d]);
          return c === 'p' ? '' : 'ok';
        },
      };
    };
    const p = await open({ url: pageFile, userAgent: ANDROID_UA, init: [[shell]], clock: Date.now() });
    await p.page.clock.runFor(600);
    // (the shell also hears the status-bar colour and the background service at start)
    assert.deepEqual(await p.page.evaluate(() => window.__shell.filter(([c]) => c === 'p')), [['p', '']], 'the pending action is asked for at start');
    const r = await p.page.evaluate(() => {
      const { nat, appNote, appUnnote, store, DESK, IN_APP } = window.vq;
      window.__shell.length = 0;
      const answer = nat('sv', 5);
      appNote('room1', 'Ann\nSmith', 'two\r\nlines');
      store.set('vq.lock', { h: 'hash', hide: true });
      appNote('room1', 'Ann', 'secret text');
      appNote('sos-1', 'SOS from Ann', 'Help');
      appNote('okq', 'Are you OK?', 'Tap');
      store.set('vq.lock', { h: 'hash', hide: false });
      appNote('room1', 'Ann', 'shown again');
      appUnnote('room1');
      return { desk: DESK, inApp: IN_APP, answer, sent: window.__shell, banners: [...document.querySelectorAll('.banner')].length };
    });
    assert.deepEqual(r, {
      desk: null,
      inApp: true,
      answer: 'ok',
      banners: 0, // a file page inside the shell is expected
      sent: [
        ['sv', '5'],
        ['n', 'room1\nAnn Smith\ntwo lines'],
        ['n', 'room1\nVelquin\nNew message'],
        ['n', 'sos-1\nSOS from Ann\nHelp'],
        ['n', 'okq\nAre you OK?\nTap'],
        ['n', 'room1\nAnn\nshown again'],
        ['nc', 'room1'],
      ],
    });
    await p.close();
  });

  test('warning banners: a file page outside the shells, and a page without a secure context', async () => {
    const file = await open({ url: pageFile });
    assert.deepEqual(
      await file.page.evaluate(() => [window.vq.IN_APP, [...document.querySelectorAll('.banner')].map((b) => b.textContent)]),
      [false, ['This page was opened as a file, so it cannot connect. Upload it to a web host and open the https link on both phones.']],
    );
    await file.close();

    const plain = await open({ url: `http://${INSECURE_HOST}:${new URL(fx.base).port}/` });
    const r = await plain.page.evaluate(() => ({
      secure: isSecureContext,
      first: document.body.firstElementChild.className,
      banners: [...document.querySelectorAll('.banner')].map((b) => b.textContent),
    }));
    assert.deepEqual(r, {
      secure: false,
      first: 'banner',
      banners: ['This page is not on https, so encryption and the camera and microphone are unavailable. Host it on an https address.'],
    });
    await plain.close();
  });

  test('the broker list and the ICE servers take the deployment overrides, and keep the built-in values otherwise', async () => {
    const ice = { iceServers: [{ urls: 'turn:relay.example:3478', username: 'user1', credential: 'cred1' }] };
    const over = await open({ brokers: ['ws://127.0.0.1:1883', 'wss://b.example/mqtt'], ice });
    assert.deepEqual(await over.page.evaluate(() => [window.vq.BROKERS, window.vq.ICE]), [
      ['ws://127.0.0.1:1883', 'wss://b.example/mqtt'],
      { ...ice, bundlePolicy: 'max-bundle', iceCandidatePoolSize: 4 },
    ]);
    await over.close();

    const bad = await open({ brokers: 'wss://one.example', ice: { iceServers: 'none' } });
    const r = await bad.page.evaluate(() => ({
      brokers: window.vq.BROKERS.map((u) => new URL(u).port),
      turn: window.vq.ICE.iceServers[1],
      policy: window.vq.ICE.bundlePolicy,
    }));
    assert.deepEqual(r.brokers, ['8084', '8884', '8081']);
    assert.equal(r.turn.username, 'kestrelwindgumbo');
    assert.equal(r.turn.credential, 'kestrelwindgumbo');
    assert.equal(r.turn.urls.length, 4);
    assert.equal(r.policy, 'max-bundle');
    await bad.close();
  });
});

// ---------------------------------------------------------------- modal, menu, toast

// A page whose person already has a name, so that no first-run name prompt can cover the
// screen while a test works with its own modal or menu.
const openNamed = () =>
  open({ items: { 'vq.me': { id: 'dGVzdGVyMQ', name: 'Tester', color: '#4a9bd8' } } });

describe('modal, popup menu and toast', () => {
  test('the modal: a labelled dialog with title, body, actions and ✕; the first input gets the focus', async () => {
    const p = await openNamed();
    await p.page.evaluate(() => {
      const { h, btn, openModal, onModalClose } = window.vq;
      window.__closed = 0;
      onModalClose(() => window.__closed++);
      openModal('<b>Join</b> a chat', h('div', null, h('p', { text: 'Paste below' }), h('input', { id: 'f1', type: 'text' })), [
        btn('Cancel', null, 'ghost'),
        btn('Leave', null, 'danger'),
      ]);
    });
    await p.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'f1');
    const shape = await p.page.evaluate(() => {
      const card = document.querySelector('#modal [role="dialog"]');
      return {
        label: document.getElementById(card.getAttribute('aria-labelledby')).textContent,
        markupParsed: !!card.querySelector('h2 b'),
        actions: [...card.querySelectorAll('.card-actions button')].map((b) => [b.textContent, b.className]),
        close: card.querySelector('.card-x').textContent,
      };
    });
    assert.deepEqual(shape, {
      label: '<b>Join</b> a chat',
      markupParsed: false,
      actions: [['Cancel', 'btn ghost'], ['Leave', 'btn danger']],
      close: '✕',
    });

    const isOpen = () => p.page.evaluate(() => !document.getElementById('modal').hidden);
    await p.page.mouse.move(500, 350); // inside the card: stays open
    await p.page.mouse.down();
    await p.page.mouse.up();
    assert.equal(await isOpen(), true);
    await p.page.mouse.move(5, 5); // on the dimmed backdrop: closes and empties
    await p.page.mouse.down();
    await p.page.mouse.up();
    assert.deepEqual(await p.page.evaluate(() => [document.getElementById('modal').hidden, document.getElementById('modal').childElementCount, window.__closed]), [true, 0, 1]);

    for (const how of ['x', 'Escape']) {
      await p.page.evaluate(() => window.vq.openModal('Again', window.vq.h('p', { text: 'body' }), []));
      assert.equal(await isOpen(), true);
      if (how === 'x') await p.page.click('#modal .card-x');
      else await p.page.keyboard.press('Escape');
      assert.equal(await isOpen(), false, 'closed by ' + how);
    }
    assert.equal(await p.page.evaluate(() => window.__closed), 3);

    // Typing that starts in another field before the first field's focus arrives stays there.
    const typedInto = await p.page.evaluate(async () => {
      const { h, openModal, closeModal } = window.vq;
      openModal('Two fields', h('div', null, h('input', { id: 'a1' }), h('input', { id: 'a2' })), []);
      document.getElementById('a2').focus();
      await new Promise((r) => setTimeout(r, 100));
      const id = document.activeElement.id;
      closeModal();
      return id;
    });
    assert.equal(typedInto, 'a2');
    await p.close();
  });

  test('the popup menu stays 8 px inside the window; a row hides the menu before its handler; outside clicks and Escape hide it', async () => {
    const p = await openNamed();
    const place = (x, y) =>
      p.page.evaluate(([x, y]) => {
        const { showMenu, mi } = window.vq;
        window.__picked = [];
        const m = showMenu(x, y, [
          mi('copy', 'Copy', () => window.__picked.push(['copy', document.getElementById('menu').hidden])),
          mi('trash', 'Delete', () => window.__picked.push(['delete']), true),
        ]);
        const r = m.getBoundingClientRect();
        return { left: r.left, top: r.top, right: innerWidth - r.right, bottom: innerHeight - r.bottom };
      }, [x, y]);
    const cases = [
      [[120, 90], (r) => r.left === 120 && r.top === 90],
      [[99999, 99999], (r) => Math.round(r.right) === 8 && Math.round(r.bottom) === 8],
      [[-40, -40], (r) => r.left === 8 && r.top === 8],
      [[995, 5], (r) => Math.round(r.right) === 8 && r.top === 8],
    ];
    for (const [[x, y], ok] of cases) {
      const r = await place(x, y);
      assert.ok(ok(r), `menu at (${x}, ${y}) landed at ${JSON.stringify(r)}`);
    }
    assert.deepEqual(await p.page.evaluate(() => [...document.querySelectorAll('#menu .mi')].map((b) => b.className)), ['mi', 'mi red']);

    await p.page.click('#menu .mi');
    assert.deepEqual(await p.page.evaluate(() => window.__picked), [['copy', true]]);

    await place(100, 100);
    await p.page.click('#empty h1'); // anywhere outside
    assert.equal(await p.page.evaluate(() => document.getElementById('menu').hidden), true);
    await place(100, 100);
    await p.page.keyboard.press('Escape');
    assert.equal(await p.page.evaluate(() => document.getElementById('menu').hidden), true);
    await p.close();
  });

  test('a second toast 1 s after the first shows its text for the full 3200 ms', async () => {
    const p = await open({ clock: Date.now() });
    const state = () => p.page.evaluate(() => {
      const t = document.getElementById('toast');
      return [t.textContent, t.classList.contains('show'), t.getAttribute('role')];
    });
    await p.page.evaluate(() => window.vq.toast('First'));
    await p.page.clock.runFor(1000);
    await p.page.evaluate(() => window.vq.toast('Second'));
    await p.page.clock.runFor(3199);
    assert.deepEqual(await state(), ['Second', true, 'status']);
    await p.page.clock.runFor(2);
    assert.deepEqual(await state(), ['Second', false, 'status']);
    assert.equal(await p.page.evaluate(() => document.querySelectorAll('.toast').length), 1);
    await p.close();
  });

  test('h sets text and attributes, never markup or inline handlers', async () => {
    const p = await openNamed();
    const r = await p.page.evaluate(() => {
      const { h } = window.vq;
      window.__ran = false;
      const el = h(
        'div',
        { class: 'a b', text: '<img src=x onerror="window.__ran=true">', 'data-x': 5, hidden: true, title: null, lang: false, onclick: 'window.__ran=true' },
      );
      document.body.append(el);
      el.click();
      const list = h('ul', null, [h('li', { text: 'one' }), [null, false, 'two', [3]]], undefined);
      return {
        cls: el.className,
        text: el.textContent,
        imgs: el.querySelectorAll('img').length,
        attrs: el.getAttributeNames().sort(),
        ran: window.__ran,
        list: [...list.childNodes].map((n) => n.textContent),
      };
    });
    assert.deepEqual(r, {
      cls: 'a b',
      text: '<img src=x onerror="window.__ran=true">',
      imgs: 0,
      attrs: ['class', 'data-x', 'hidden'],
      ran: false,
      list: ['one', 'two', '3'],
    });
    await p.close();
  });
});

// ---------------------------------------------------------------- the action hook

describe('the action hook', () => {
  test('dispatches each action to its screen; bad JSON and unknown secrets do nothing', async () => {
    const p = await open({ init: [[recordingHooks, { chats: [{ secret: 'SavedChatSecret0001' }] }]] });
    const run = (state, action) =>
      p.page.evaluate(
        ([state, action]) => {
          const calls = (window.__calls = []);
          const h = window.vqHooks;
          h.fakeShowing = () => state.fake;
          h.ringing = () => state.ringing;
          for (const n of ['answerFake', 'endFake', 'okq', 'bgModal', 'aboutModal', 'settingsModal', 'answerRinging', 'declineRinging', 'openRinging']) {
            h[n] = () => calls.push(n);
          }
          h.deskRing = (info, answer) => calls.push(['deskRing', info, answer]);
          window.vqAction(action);
          return calls;
        },
        [state, action],
      );
    const idle = { fake: false, ringing: false };
    const fake = { fake: true, ringing: false };
    const ring = { fake: true, ringing: true };
    const cases = [
      [fake, 'answer', ['answerFake']],
      [fake, 'decline', ['endFake']],
      [fake, 'ring', []],
      [ring, 'answer', ['answerRinging']],
      [ring, 'decline', ['declineRinging']],
      [ring, 'ring', ['openRinging']],
      [idle, 'answer', []],
      [idle, 'okq', ['okq']],
      [idle, 'bg', ['bgModal']],
      [idle, 'about', ['aboutModal']],
      [idle, 'settings', ['settingsModal']],
      [idle, 'ring:{"secret":"s1","t":5}', [['deskRing', { secret: 's1', t: 5 }, false]]],
      [idle, 'answer:{"secret":"s1"}', [['deskRing', { secret: 's1' }, true]]],
      [idle, 'answer:{"secret":', []],
      [idle, 'ring:null', []],
      [idle, 'sos', []],
      [idle, '', []],
      [idle, 'SavedChatSecret0001', ['openChat:SavedChatSecret0001']],
      [idle, 'UnknownChatSecret01', []],
    ];
    for (const [state, action, want] of cases) {
      assert.deepEqual(await run(state, action), want, `vqAction(${JSON.stringify(action)}) with ${JSON.stringify(state)}`);
    }
    await p.close();
  });
});

// ---------------------------------------------------------------- start sequence

describe('the start sequence', () => {
  const DAY = 86400000;
  const now = Date.UTC(2025, 5, 15, 12);
  const chats = [
    { secret: 'FirstChatSecret0001', legacy: [{ secret: 'OldSecretFresh00001', t: now - 29 * DAY }, { secret: 'OldSecretStale00001', t: now - 31 * DAY }] },
    { secret: 'RemovedChatSecret01', removedMe: { by: 'x', t: 1 }, legacy: [{ secret: 'OldOfRemoved0000001', t: now - DAY }] },
    { secret: 'ThirdChatSecret0001' },
  ];

  test('runs the steps in order, makes one room per saved chat and legacy rooms only for fresh old secrets', async () => {
    const p = await open({
      clock: now,
      items: { 'vq.lock': '{"h":"abc"}' },
      globals: { VQ_DESKTOP: { token: TOKEN, version: 'v1' } },
      init: [[recordingHooks, { chats, me: { id: 'me000001', name: 'Guest 417' } }]],
    });
    assert.deepEqual(await calls(p.page), [
      'loadIdentity',
      'loadKeys',
      'wire',
      'showLock',
      'deskStart',
      'drawProfile',
      'makeRoom:FirstChatSecret0001',
      'makeRoom:RemovedChatSecret01',
      'makeRoom:ThirdChatSecret0001',
      'legacy:FirstChatSecret0001>OldSecretFresh00001',
      'renderList',
    ]);
    assert.deepEqual(await p.page.evaluate(() => [...window.rooms.keys()]), chats.map((c) => c.secret));

    // 900 ms later the name prompt opens once, and is remembered
    await p.page.clock.runFor(900);
    assert.equal((await calls(p.page)).filter((c) => c === 'editProfile').length, 1);
    assert.equal(await p.page.evaluate(() => localStorage.getItem('vq.nameAsked')), '1');
    await p.page.reload();
    await p.page.clock.runFor(1000);
    assert.deepEqual((await calls(p.page)).filter((c) => c === 'editProfile'), []);
    await p.close();
  });

  test('the first-run permission popup opens 2.5 s after start when chats exist and it was never shown', async () => {
    const p = await open({ clock: now, init: [[recordingHooks, { chats, me: { id: 'me000001', name: 'Ann' } }]] });
    await p.page.clock.runFor(2500);
    await p.page.waitForFunction(() => window.__calls.includes('permPopup:true'));
    assert.equal(await p.page.evaluate(() => localStorage.getItem('vq.permAsked')), '1');
    assert.deepEqual((await calls(p.page)).filter((c) => c === 'editProfile'), [], 'a chosen name is not asked for');
    await p.close();

    const none = await open({ clock: now, init: [[recordingHooks, { chats: [] }]] });
    await none.page.clock.runFor(3000);
    assert.deepEqual(await none.page.evaluate(() => [window.__calls.filter((c) => c.startsWith('perm')), localStorage.getItem('vq.permAsked')]), [[], null]);
    await none.close();
  });

  test('a chat link in the address adds and opens that chat; the same secret again adds no copy', async () => {
    const secret = 'LinkedChatSecret001';
    const p = await open({ init: [[recordingHooks, { chats: [] }]], hash: '#' + secret });
    const linkCalls = async () => (await calls(p.page)).filter((c) => /^(addChat|openChat)/.test(c));
    assert.deepEqual(await linkCalls(), ['addChat:' + secret + ':Velquin chat', 'openChat:' + secret]);

    // a new fragment with the open chat's secret: nothing; another secret: added and opened
    const hashChange = (hash) =>
      p.page.evaluate((hash) => {
        const seen = new Promise((r) => window.addEventListener('hashchange', r, { once: true }));
        location.hash = hash;
        return seen;
      }, hash);
    await p.page.evaluate(() => (window.__calls.length = 0));
    await hashChange('#' + secret + '&again');
    assert.deepEqual(await linkCalls(), []);
    await hashChange('#OtherChatSecret0001');
    assert.deepEqual(await linkCalls(), ['addChat:OtherChatSecret0001:Velquin chat', 'openChat:OtherChatSecret0001']);
    assert.deepEqual(await p.page.evaluate(() => [window.rooms.size, window.active.chat.secret]), [2, 'OtherChatSecret0001']);
    await p.close();
  });

  test('waking: live rooms wake; page hide writes every history and says goodbye except under the desktop host', async () => {
    const wakeChats = [
      { secret: 'ReadyChatSecret0001', ready: true },
      { secret: 'DownChatSecret00001', ready: false },
      { secret: 'DeadChatSecret00001', dead: true },
      { secret: 'NoKeyChatSecret0001', noKey: true },
    ];
    const events = async (page) =>
      page.evaluate(() => {
        window.__calls.length = 0;
        window.dispatchEvent(new Event('online'));
        const woke = window.__calls.slice();
        window.__calls.length = 0;
        window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false }));
        return { woke, bye: window.__calls.slice() };
      });

    const browserPage = await open({ init: [[recordingHooks, { chats: wakeChats }]] });
    assert.deepEqual(await events(browserPage.page), {
      woke: ['wake:ReadyChatSecret0001', 'wake:DownChatSecret00001'],
      bye: [
        ...wakeChats.map((c) => 'save:' + c.secret),
        'bye:ReadyChatSecret0001', 'bye:DownChatSecret00001', 'bye:NoKeyChatSecret0001',
      ],
    });
    await browserPage.close();

    const deskPage = await open({
      globals: { VQ_DESKTOP: { token: TOKEN, version: 'v1' } },
      init: [[recordingHooks, { chats: wakeChats }]],
    });
    assert.deepEqual((await events(deskPage.page)).bye, wakeChats.map((c) => 'save:' + c.secret));
    await deskPage.close();
  });
});

// ---------------------------------------------------------------- the clock

describe('the clock', () => {
  function clockSteps() {
    window.__runs = [];
    const h = window.vqHooks;
    let n = 0;
    h.ttlSweep = () => {
      n++;
      window.__runs.push([n, 'ttlSweep', Date.now()]);
      throw new Error('a failing step does not stop the next');
    };
    h.schedTick = () => window.__runs.push([n, 'schedTick']);
    h.okCheck = () => window.__runs.push([n, 'okCheck']);
    h.tripCheck = () => {
      window.__runs.push([n, 'tripCheck']);
      // a slow check keeps the run busy until the test releases it
      if (window.__hold) return new Promise((r) => (window.__release = r));
    };
    h.batteryCheck = () => window.__runs.push([n, 'batteryCheck']);
  }
  const runsOf = (page) => page.evaluate(() => window.__runs.filter((r) => r[1] === 'ttlSweep').length);
  // Moves the page's fake time to an absolute moment, firing every timer due on the way.
  async function advanceTo(page, t) {
    const now = await page.evaluate(() => Date.now());
    assert.ok(t >= now, 'cannot go back in time');
    if (t > now) await page.clock.runFor(t - now);
  }

  test('first run 4 s after start, then every 30 s; a shell tick within 15 s of the last start adds nothing', async () => {
    const t0 = Date.UTC(2025, 0, 1, 8);
    const p = await open({ clock: t0 });
    await p.page.evaluate(clockSteps);
    const started = p.start;
    await advanceTo(p.page, started + 3999);
    assert.equal(await runsOf(p.page), 0);
    await advanceTo(p.page, started + 4000);
    assert.deepEqual(await p.page.evaluate(() => window.__runs.map((r) => r.slice(0, 2))), [
      [1, 'ttlSweep'], [1, 'schedTick'], [1, 'okCheck'], [1, 'tripCheck'], [1, 'batteryCheck'],
    ]);
    const first = await p.page.evaluate(() => window.__runs[0][2]);

    await advanceTo(p.page, first + 14999);
    assert.equal(await p.page.evaluate(() => window.vqTick()), false);
    await advanceTo(p.page, first + 15000);
    assert.equal(await p.page.evaluate(() => window.vqTick()), true);
    assert.equal(await runsOf(p.page), 2);

    // the interval 30 s after start clears the guard although the tick ran only 11 s before
    await advanceTo(p.page, started + 30000);
    assert.equal(await runsOf(p.page), 3);
    await advanceTo(p.page, started + 60000);
    assert.equal(await runsOf(p.page), 4);
    await p.close();
  });

  test('a run that is still busy is never doubled: triggers meanwhile are dropped, not queued', async () => {
    const t0 = Date.UTC(2025, 0, 1, 8);
    const p = await open({ clock: t0 });
    await p.page.evaluate(clockSteps);
    await p.page.evaluate(() => (window.__hold = true));
    const started = p.start;
    await advanceTo(p.page, started + 4000); // the first run starts and waits in tripCheck
    assert.deepEqual(await p.page.evaluate(() => window.__runs.map((r) => r[1])), ['ttlSweep', 'schedTick', 'okCheck', 'tripCheck']);
    await p.page.clock.runFor(60000); // the 30 s and 60 s intervals arrive while busy
    assert.equal(await p.page.evaluate(() => window.vqTick()), false);
    assert.equal(await runsOf(p.page), 1);
    await p.page.evaluate(() => {
      window.__hold = false;
      window.__release();
    });
    await p.page.waitForFunction(() => window.__runs.at(-1)[1] === 'batteryCheck');
    assert.equal(await runsOf(p.page), 1, 'nothing queued behind the busy run');
    await p.page.clock.runFor(30000);
    assert.equal(await runsOf(p.page), 2);
    await p.close();
  });
});

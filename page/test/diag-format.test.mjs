// The connection log as text: stored entries made safe, lines as a table with one code
// column, the whole copied text, the platform line and the page-address rule.
process.env.TZ = 'Europe/Berlin';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cleanEntries, clockOf, codeCounts, logLine, logTable, logText, stamp } from '../src/diag/format.js';
import { browserName, hostSystem, platformLine, systemName, trayHeading } from '../src/diag/platform.js';
import { isLoopback, pageAddressOk } from '../src/diag/page-address.js';

// 2026-03-29 is the day clocks go forward in Berlin: 01:59:59 CET is followed by 03:00:00 CEST.
const T = Date.UTC(2026, 2, 29, 0, 59, 59); // 01:59:59 local
const T2 = T + 1000; // 03:00:00 local

test('times are local, with the date when asked for, and nothing for what is not a time', () => {
  const cases = [
    [T, '2026-03-29 01:59:59', '01:59:59'],
    [T2, '2026-03-29 03:00:00', '03:00:00'],
    [Date.UTC(1999, 11, 31, 23, 0, 5), '2000-01-01 00:00:05', '00:00:05'],
    [NaN, '', ''],
    [null, '', ''],
    [undefined, '', ''],
    [8.64e15 + 1, '', ''],
  ];
  for (const [ms, full, clock] of cases) {
    assert.equal(stamp(ms), full, `stamp(${ms})`);
    assert.equal(clockOf(ms), clock, `clockOf(${ms})`);
  }
});

test('stored entries are made safe: lists only, a number for the time, one line each, cut', () => {
  assert.deepEqual(cleanEntries(null), []);
  assert.deepEqual(cleanEntries({ 0: [1, 'a', 'b'] }), []);
  const got = cleanEntries([
    [T, 'link', 'broker 1 ready'],
    'not an entry',
    null,
    [T, 'err', 'two\nlines\r\nhere\tand a tab'],
    ['12', 7, null],
    [T, 'averyveryverylongcode', 'x'.repeat(400)],
    [],
  ]);
  assert.deepEqual(got.slice(0, 3), [
    { t: T, code: 'link', text: 'broker 1 ready' },
    { t: T, code: 'err', text: 'two lines here and a tab' },
    { t: null, code: '7', text: '' },
  ]);
  assert.equal(got[3].code, 'averyveryv');
  assert.equal(got[3].text.length, 180);
  assert.deepEqual(got[4], { t: null, code: '', text: '' });
});

test('lines form a table: time, a code column as wide as the widest code, then the text', () => {
  const entries = cleanEntries([
    [T, 'link', 'broker 1 ready'],
    [T2, 'screen', 'shared'],
    [T2, 'err', 'Trip: timeout'],
    [null, 'msg', 'time lost'],
  ]);
  assert.equal(
    logTable(entries),
    [
      '2026-03-29 01:59:59  link    broker 1 ready',
      '2026-03-29 03:00:00  screen  shared',
      '2026-03-29 03:00:00  err     Trip: timeout',
      '                     msg     time lost',
    ].join('\n'),
  );
  // lines without codes have no code column; an empty text leaves no trailing blanks
  assert.equal(logLine({ t: T, code: '', text: 'relay x: EOF' }, 0), '2026-03-29 01:59:59  relay x: EOF');
  assert.equal(logLine({ t: T, code: 'net', text: '' }, 5), '2026-03-29 01:59:59  net');
  assert.equal(logTable([]), '');
});

test('codes are counted, the most frequent first, ties in order of appearance', () => {
  const entries = cleanEntries([[1, 'net', 'a'], [2, 'err', 'b'], [3, 'err', 'c'], [4, 'link', 'd'], [5, 'net', 'e'], [6, '', 'f']]);
  assert.deepEqual(codeCounts(entries), [['net', 2], ['err', 2], ['link', 1]]);
});

test('the copied text: platform line, the entries, and the tray app under its heading', () => {
  const entries = cleanEntries([[T, 'net', 'online']]);
  const cases = [
    [{ platform: 'Browser · Chrome 126 · Linux', entries, host: null }, 'Platform: Browser · Chrome 126 · Linux\n2026-03-29 01:59:59  net  online'],
    [{ platform: 'P', entries: [], host: null }, 'Platform: P\n(no entries)'],
    [
      { platform: 'Windows', entries, host: { heading: trayHeading('Windows'), entries: [{ t: T2, code: '', text: 'relay a: EOF' }] } },
      'Platform: Windows\n2026-03-29 01:59:59  net  online\n--- Windows tray app ---\n2026-03-29 03:00:00  relay a: EOF',
    ],
    [
      { platform: 'Linux', entries, host: { heading: trayHeading('Linux'), entries: [], note: 'The tray app did not answer.' } },
      'Platform: Linux\n2026-03-29 01:59:59  net  online\n--- Linux tray app ---\nThe tray app did not answer.',
    ],
  ];
  for (const [input, want] of cases) assert.equal(logText(input), want);
});

const UA = {
  chromeLinux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36',
  edgeWin: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36 Edg/124.0.2478.51',
  android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36',
  firefoxMac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14.4; rv:125.0) Gecko/20100101 Firefox/125.0',
  safariIos: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1',
  safariMac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15',
};

test('the browser and its system are named from the user agent', () => {
  const cases = [
    [UA.chromeLinux, 'Chrome 126', 'Linux'],
    [UA.edgeWin, 'Edge 124', 'Windows'],
    [UA.android, 'Chrome 126', 'Android 14'],
    [UA.firefoxMac, 'Firefox 125', 'macOS'],
    [UA.safariIos, 'Safari 17', 'iOS 17'],
    [UA.safariMac, 'Safari 17', 'macOS'],
    ['', 'a browser', ''],
    [undefined, 'a browser', ''],
  ];
  for (const [ua, browser, system] of cases) {
    assert.equal(browserName(ua), browser, ua);
    assert.equal(systemName(ua), system, ua);
  }
});

test('the platform line names the desktop host\'s system, the phone app or the browser', () => {
  const cases = [
    ['desk', UA.edgeWin, { os: 'Windows 11 (build 22631)', version: 'v1' }, 'Windows · Windows 11 (build 22631) · app v1 · Edge 124'],
    ['desk', UA.chromeLinux, { os: 'Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)', version: 'v1' }, 'Linux · Debian GNU/Linux 12 (bookworm) (kernel 6.1.0) · app v1 · Chrome 126'],
    ['desk', UA.edgeWin, {}, 'Windows · Edge 124'],
    ['desk', UA.chromeLinux, null, 'Linux · Chrome 126'],
    ['shell', UA.android, {}, 'Phone app · Android 14 · WebView 126'],
    ['browser', UA.firefoxMac, {}, 'Browser · Firefox 125 · macOS'],
  ];
  for (const [where, ua, details, want] of cases) assert.equal(platformLine(where, ua, details), want);
  assert.equal(hostSystem('Windows 10 (build 19045)', UA.chromeLinux), 'Windows');
  assert.equal(hostSystem('Fedora Linux 40', UA.edgeWin), 'Linux');
  assert.equal(hostSystem('', UA.edgeWin), 'Windows');
  assert.equal(trayHeading('Windows'), '--- Windows tray app ---');
});

test('loopback addresses count as good page addresses, like https and the app shells', () => {
  const good = [
    ['http:', '127.0.0.1'], ['http:', '127.12.0.254'], ['http:', '[::1]'], ['http:', 'localhost'], ['http:', 'LOCALHOST'],
    ['http:', 'app.localhost'], ['http:', 'localhost.'], ['https:', 'example.org'], ['https:', '10.0.0.5'],
  ];
  const bad = [
    ['http:', 'example.org'], ['http:', '127.0.0.256'], ['http:', '128.0.0.1'], ['http:', '127.0.0.1.example.org'],
    ['http:', 'localhost.example.org'], ['http:', '[::2]'], ['http:', '0.0.0.0'], ['file:', ''], ['ftp:', '127.0.0.1'], ['http:', ''],
  ];
  for (const [protocol, hostname] of good) assert.equal(pageAddressOk({ protocol, hostname }, false), true, protocol + hostname);
  for (const [protocol, hostname] of bad) assert.equal(pageAddressOk({ protocol, hostname }, false), false, protocol + hostname);
  assert.equal(pageAddressOk({ protocol: 'file:', hostname: '' }, true), true, 'inside an app shell');
  assert.equal(isLoopback(undefined), false);
});

// The timeline's and composer's pure rules, each against a table of cases: links in text, the
// calendar export, runs of bubbles, card rules, poll arithmetic, card texts and voice rules.
// Local times are pinned to a zone with daylight saving, so a 25-hour day is exercised.
process.env.TZ = 'Europe/Berlin';

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { linkParts } from '../src/app/timeline/links.js';
import { icsText, icsEscape } from '../src/app/timeline/ics.js';
import { startsRun, newDay } from '../src/app/timeline/runs.js';
import { indexOfMsg, neighbours, insertPlan, nearBottom } from '../src/app/timeline/place.js';
import { dayKey } from '../src/core/format.js';
import { cleanCard } from '../src/app/timeline/card-clean.js';
import { pollTally, nextChoice, votersLine } from '../src/app/timeline/poll-math.js';
import { eventDateLine } from '../src/app/timeline/event-time.js';
import { contactText, pollText, eventText } from '../src/app/composer/card-text.js';
import {
  pickVoiceType, voiceFileName, voiceDur, meterPct, holdMove, releaseOutcome, VOICE_TYPES,
} from '../src/app/voice/rules.js';

const local = (y, mo, d, h = 12, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();

describe('links in message text', () => {
  const cases = [
    ['no links here', [{ text: 'no links here' }]],
    ['', []],
    ['see https://a.example/x.', [{ text: 'see ' }, { url: 'https://a.example/x' }, { text: '.' }]],
    ['(http://a.example/p)', [{ text: '(' }, { url: 'http://a.example/p' }, { text: ')' }]],
    ['go https://a.example/q?x=1&y=2!?', [{ text: 'go ' }, { url: 'https://a.example/q?x=1&y=2' }, { text: '!?' }]],
    ['https://a.example/a,https://b.example', [{ url: 'https://a.example/a,https://b.example' }]],
    ['a https://x.example/1 b http://y.example/2;', [
      { text: 'a ' }, { url: 'https://x.example/1' }, { text: ' b ' }, { url: 'http://y.example/2' }, { text: ';' },
    ]],
    ['<https://x.example/"q">', [{ text: '<' }, { url: 'https://x.example/' }, { text: '"q">' }]],
    ["'https://x.example/it's'", [{ text: "'" }, { url: 'https://x.example/it' }, { text: "'s'" }]],
    ['HTTPS://X.EXAMPLE/Up', [{ url: 'HTTPS://X.EXAMPLE/Up' }]],
    ['ftp://x.example/ javascript:alert(1) www.example.com', [
      { text: 'ftp://x.example/ javascript:alert(1) ' }, { url: 'https://www.example.com', label: 'www.example.com' },
    ]],
    ['https://.', [{ text: 'https://.' }]],
    ['line\nhttps://x.example/w(1)', [{ text: 'line\n' }, { url: 'https://x.example/w(1' }, { text: ')' }]],
  ];
  test('the table', () => {
    for (const [text, want] of cases) assert.deepEqual(linkParts(text), want, JSON.stringify(text));
  });
});

describe('calendar export', () => {
  const now = Date.UTC(2025, 5, 1, 8, 30, 45);
  const uid = 'AAAAAAAAAAAA';
  const head = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Velquin//EN', 'BEGIN:VEVENT', 'UID:AAAAAAAAAAAA@velquin', 'DTSTAMP:20250601T083000Z'];
  const tail = ['END:VEVENT', 'END:VCALENDAR'];
  const cases = [
    [
      'a timed event at 19:00 local lasts one hour, in UTC',
      { title: 'Dinner', when: '2025-06-14T19:00', place: '', note: '' },
      ['DTSTART:20250614T170000Z', 'DTEND:20250614T180000Z', 'SUMMARY:Dinner'],
    ],
    [
      'an all-day event runs to the next date',
      { title: 'Trip', when: '2025-03-31', place: 'Alps', note: '' },
      ['DTSTART;VALUE=DATE:20250331', 'DTEND;VALUE=DATE:20250401', 'SUMMARY:Trip', 'LOCATION:Alps'],
    ],
    [
      'an all-day event on the 25-hour day of a clock change still ends on the next date',
      { title: 'Fall back', when: '2025-10-26', place: '', note: '' },
      ['DTSTART;VALUE=DATE:20251026', 'DTEND;VALUE=DATE:20251027', 'SUMMARY:Fall back'],
    ],
    [
      'a late event crosses midnight in UTC; texts are escaped',
      { title: 'Party; bring, food', when: '2025-12-31T23:30', place: 'C:\\Hall', note: 'line 1\nline 2\r\nline 3' },
      [
        'DTSTART:20251231T223000Z', 'DTEND:20251231T233000Z', 'SUMMARY:Party\\; bring\\, food', 'LOCATION:C:\\\\Hall',
        'DESCRIPTION:line 1\\nline 2\\nline 3',
      ],
    ],
  ];
  for (const [name, card, body] of cases) {
    test(name, () => {
      assert.equal(icsText(card, { now, uid }), [...head, ...body, ...tail].join('\r\n'));
    });
  }
  test('escaping on its own', () => {
    assert.equal(icsEscape('a\\b,c;d\re\nf'), 'a\\\\b\\,c\\;d\\ne\\nf');
  });
});

describe('runs of bubbles and day separators', () => {
  const msg = (from, ts, mine = false) => ({ from, ts, mine });
  const t0 = local(2025, 5, 10, 23, 50);
  const cases = [
    ['the first message', null, msg('a', t0), true],
    ['the same person 4 minutes later', msg('a', t0), msg('a', t0 + 4 * 60000), false],
    ['the same person exactly 5 minutes later', msg('a', t0), msg('a', t0 + 300000), false],
    ['the same person 5 minutes and 1 second later', msg('a', t0), msg('a', t0 + 301000), true],
    ['another person', msg('a', t0), msg('b', t0 + 1000), true],
    ['someone after an own message', msg('me', t0, true), msg('a', t0 + 1000), true],
    ['the same person after midnight', msg('a', t0), msg('a', local(2025, 5, 11, 0, 1)), true],
    ['own after own', msg('me', t0, true), msg('me', t0 + 1000, true), false],
    ['own after someone else', msg('a', t0), msg('me', t0 + 1000, true), true],
  ];
  test('the table', () => {
    for (const [name, prev, m, want] of cases) assert.equal(startsRun(prev, m), want, name);
  });
  test('a new local day needs a separator', () => {
    assert.equal(newDay(null, msg('a', t0)), true);
    assert.equal(newDay(msg('a', t0), msg('a', local(2025, 5, 10, 23, 59))), false);
    assert.equal(newDay(msg('a', t0), msg('a', local(2025, 5, 11, 0, 0))), true);
  });
});

describe('where a message goes in', () => {
  const at = (mid, ts, from = 'a') => ({ mid, ts, from, mine: false });
  const a = at('a', 100);
  const b1 = at('b1', 200);
  const b2 = at('b2', 200);
  const c = at('c', 300);
  const msgs = [a, b1, b2, c];
  test('indexOfMsg finds the newest at once, older ones by time and ties by identity', () => {
    const cases = [
      ['the newest', msgs, c, 3],
      ['the oldest', msgs, a, 0],
      ['the first of two at one time', msgs, b1, 1],
      ['the second of two at one time', msgs, b2, 2],
      ['not held', msgs, at('x', 200), -1],
      ['not held, later than all', msgs, at('x', 900), -1],
      ['an empty list', [], a, -1],
      ['a list out of time order', [c, a, b1], a, 1],
      ['no message', msgs, null, -1],
    ];
    for (const [name, list, m, want] of cases) assert.equal(indexOfMsg(list, m), want, name);
    assert.deepEqual(neighbours(msgs, b2), { at: 2, prev: b1, next: c });
    assert.deepEqual(neighbours(msgs, a), { at: 0, prev: null, next: b1 });
    assert.deepEqual(neighbours(msgs, at('x', 1)), { at: -1, prev: null, next: null });
  });

  test('insertPlan: separators around a message that goes in before a drawn one', () => {
    const day = (d, hh, mm = 0) => local(2025, 5, d, hh, mm);
    const m = (ts) => ({ from: 'a', ts });
    const cases = [
      ['one day throughout', m(day(10, 9)), m(day(10, 10)), m(day(10, 11)), false, { sep: false, before: 'row', addNextSep: false }],
      ['on the day that next opens: behind its separator', m(day(9, 23)), m(day(10, 0, 10)), m(day(10, 9)), true, { sep: false, before: 'row', addNextSep: false }],
      ['on the day before next: in front of its separator', m(day(9, 20)), m(day(9, 23, 50)), m(day(10, 9)), true, { sep: false, before: 'sep', addNextSep: false }],
      ['a day of its own between two days', m(day(8, 9)), m(day(9, 12)), m(day(10, 9)), true, { sep: true, before: 'sep', addNextSep: false }],
      ['first of all, on the first day', null, m(day(10, 8)), m(day(10, 9)), true, { sep: false, before: 'row', addNextSep: false }],
      ['first of all, a day earlier', null, m(day(9, 8)), m(day(10, 9)), true, { sep: true, before: 'sep', addNextSep: false }],
      ['out of order: next gets the separator it lacked', m(day(10, 9)), m(day(11, 9)), m(day(10, 10)), false, { sep: true, before: 'row', addNextSep: true }],
    ];
    for (const [name, prev, msg, next, nextSep, want] of cases) assert.deepEqual(insertPlan(prev, msg, next, nextSep), want, name);
  });

  // The timeline as a list of tokens: "day <key>" separators and "<mid> run|cont" rows.
  const drawAll = (list) => {
    const out = [];
    let prev = null;
    for (const m of list) {
      if (newDay(prev, m)) out.push('day ' + dayKey(m.ts));
      out.push(m.mid + (startsRun(prev, m) ? ' run' : ' cont'));
      prev = m;
    }
    return out;
  };
  // What the open timeline does when a message arrives, on the tokens.
  function arrive(list, tokens, m) {
    let i = list.length;
    while (i > 0 && list[i - 1].ts > m.ts) i--;
    list.splice(i, 0, m);
    const { prev, next } = neighbours(list, m);
    const row = m.mid + (startsRun(prev, m) ? ' run' : ' cont');
    if (!next) {
      if (newDay(prev, m)) tokens.push('day ' + dayKey(m.ts));
      tokens.push(row);
      return;
    }
    let n = tokens.findIndex((t) => t.split(' ')[0] === next.mid);
    const nextSep = n > 0 && tokens[n - 1].startsWith('day ');
    const plan = insertPlan(prev, m, next, nextSep);
    const put = [...(plan.sep ? ['day ' + dayKey(m.ts)] : []), row];
    tokens.splice(plan.before === 'sep' ? n - 1 : n, 0, ...put);
    n += put.length;
    if (plan.addNextSep) tokens.splice(n++, 0, 'day ' + dayKey(next.ts));
    tokens[n] = next.mid + (startsRun(m, next) ? ' run' : ' cont');
  }

  test('messages arriving in any order are drawn as a full redraw draws them', () => {
    // two people over three days, around midnight and across the five-minute gap
    const base = [
      [9, 23, 50], [9, 23, 53], [9, 23, 59], [10, 0, 2], [10, 0, 9], [10, 12, 0], [10, 12, 4], [12, 7, 0], [12, 7, 5], [12, 7, 6],
    ];
    const all = base.map(([d, hh, mm], i) => ({ mid: 'm' + i, ts: local(2025, 5, d, hh, mm), from: i % 3 ? 'ann' : 'bob', mine: i % 4 === 0 }));
    all.push({ ...all[4], mid: 'tie' }); // the same time as another: after it
    let seed = 7;
    const rand = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (let round = 0; round < 200; round++) {
      const order = all.slice();
      for (let i = order.length - 1; i > 0; i--) {
        const j = rand(i + 1);
        [order[i], order[j]] = [order[j], order[i]];
      }
      const list = [];
      const tokens = [];
      for (const m of order) arrive(list, tokens, m);
      assert.deepEqual(tokens, drawAll(list), 'arrival order ' + order.map((m) => m.mid).join(','));
    }
  });

  test('nearBottom: within 140 pixels of the end', () => {
    const cases = [[[1000, 500, 500], true], [[1000, 360, 500], true], [[1000, 359, 500], false], [[400, 0, 500], true]];
    for (const [args, want] of cases) assert.equal(nearBottom(...args), want, JSON.stringify(args));
  });
});

describe('cards from the wire', () => {
  const cases = [
    ['contact', { type: 'contact', name: '  Ann  ', phone: ' +49 (30) 123-45.6 #7*x ', email: 'ann@example.org' },
      { type: 'contact', name: 'Ann', phone: '+49 (30) 123-45.6 #7*', email: 'ann@example.org' }],
    ['contact with a bad email keeps no email', { type: 'contact', name: 'Bo', phone: '', email: 'a@b@c' },
      { type: 'contact', name: 'Bo', phone: '', email: '' }],
    ['contact email with a blank', { type: 'contact', name: 'Bo', email: 'a b@c' }, { type: 'contact', name: 'Bo', phone: '', email: '' }],
    ['contact email with angle brackets', { type: 'contact', phone: '1', email: '<a@b>' }, { type: 'contact', name: '', phone: '1', email: '' }],
    ['contact with only an email', { type: 'contact', email: 'a@b.c' }, null],
    ['contact name cut to 60', { type: 'contact', name: 'n'.repeat(70) }, { type: 'contact', name: 'n'.repeat(60), phone: '', email: '' }],
    ['poll', { type: 'poll', q: ' Lunch? ', opts: [' Pizza ', '', 'Sushi', 7, '  '], multi: 1 },
      { type: 'poll', q: 'Lunch?', opts: ['Pizza', 'Sushi'], multi: false }],
    ['poll keeps 12 options', { type: 'poll', q: 'n', opts: Array.from({ length: 14 }, (_, i) => 'o' + i), multi: true },
      { type: 'poll', q: 'n', opts: Array.from({ length: 12 }, (_, i) => 'o' + i), multi: true }],
    ['poll with one option', { type: 'poll', q: 'q', opts: ['a', ' '] }, null],
    ['poll without a question', { type: 'poll', q: ' ', opts: ['a', 'b'] }, null],
    ['event', { type: 'event', title: ' Party ', when: '2025-06-14T19:00', place: 'Home', note: 'Bring food' },
      { type: 'event', title: 'Party', when: '2025-06-14T19:00', place: 'Home', note: 'Bring food' }],
    ['all-day event', { type: 'event', title: 'Trip', when: '2025-06-14' }, { type: 'event', title: 'Trip', when: '2025-06-14', place: '', note: '' }],
    ['event with a bad date', { type: 'event', title: 'x', when: '14.06.2025' }, null],
    ['event with seconds', { type: 'event', title: 'x', when: '2025-06-14T19:00:00' }, null],
    ['event without a title', { type: 'event', title: '', when: '2025-06-14' }, null],
    ['sticker', { type: 'sticker', extra: 1 }, { type: 'sticker' }],
    ['location', { type: 'loc', lat: 52.1234567, lng: 13.7654321, acc: 12.6, label: 'Here' },
      { type: 'loc', label: 'Here', lat: 52.12346, lng: 13.76543, acc: 13 }],
    ['location beyond 85 degrees', { type: 'loc', lat: 86, lng: 0 }, null],
    ['sos without a position', { type: 'sos', label: 'Help' }, null],
    ['live without a position', { type: 'live', until: 1234.5 }, { type: 'live', label: '', until: 1234 }],
    ['call entries are never accepted', { type: 'call', video: true }, null],
    ['an unknown type', { type: 'html', body: '<b>' }, null],
    ['not an object', 'poll', null],
    ['an inherited name', { type: 'toString' }, null],
  ];
  test('the table', () => {
    for (const [name, card, want] of cases) assert.deepEqual(cleanCard(card), want, name);
  });
});

describe('polls', () => {
  const card = { type: 'poll', q: 'q', opts: ['a', 'b', 'c'], multi: true };
  test('tally: counts, rounded shares of voters, the own choice', () => {
    const votes = { me: [0, 1], ann: [1], bob: [2, 2], eve: [] };
    assert.deepEqual(pollTally(card, votes, 'me'), {
      counts: [1, 2, 1], pct: [33, 67, 33], voters: ['me', 'ann', 'bob'], mine: [0, 1],
    });
    assert.deepEqual(pollTally(card, {}, 'me').pct, [0, 0, 0]);
  });
  test('the next own choice', () => {
    const cases = [
      [[], 1, false, [1]],
      [[1], 2, false, [2]],
      [[1], 1, false, []],
      [[0], 2, true, [0, 2]],
      [[0, 2], 0, true, [2]],
    ];
    for (const [cur, opt, multi, want] of cases) assert.deepEqual(nextChoice(cur, opt, multi), want);
  });
  test('the voters line', () => {
    const name = (id) => id.toUpperCase();
    assert.equal(votersLine([], name, 'me'), 'No votes yet · tap an answer to vote');
    assert.equal(votersLine(['me'], name, 'me'), '1 vote · You');
    assert.equal(votersLine(['a', 'me', 'b'], name, 'me'), '3 votes · A, You, B');
    assert.equal(votersLine(['a', 'b', 'c', 'd', 'e', 'f', 'g'], name, 'me'), '7 votes · A, B, C, D, E, F…');
  });
});

describe('card texts and dates', () => {
  test('contact, poll and event texts', () => {
    assert.equal(contactText({ name: 'Ann', phone: '+1 555', email: 'a@b.c' }), '👤 Contact: Ann\n📞 +1 555\n✉ a@b.c');
    assert.equal(contactText({ name: '', phone: '+1 555', email: '' }), '👤 Contact: +1 555\n📞 +1 555');
    assert.equal(pollText({ q: 'Lunch?', opts: ['Pizza', 'Sushi'] }), '📊 Poll: Lunch?\n• Pizza\n• Sushi');
    assert.equal(
      eventText({ title: 'Party', when: '2025-06-14T19:00', place: 'Home', note: 'Bring food' }, 'en-GB'),
      '📅 Event: Party\n🕒 Sat 14 Jun, 19:00\n📍 Home\nBring food',
    );
    assert.equal(eventText({ title: 'Trip', when: '2025-06-14', place: '', note: '' }, 'en-GB'), '📅 Event: Trip\n🕒 Sat 14 Jun');
  });
  test('the event card date line', () => {
    assert.equal(eventDateLine('2025-06-14T19:00', 'en-GB'), 'Sat, 14 June 2025 · 19:00');
    assert.equal(eventDateLine('2025-06-14', 'en-GB'), 'Sat, 14 June 2025 · all day');
  });
});

describe('voice rules', () => {
  test('the first supported format, else the default', () => {
    assert.equal(pickVoiceType((t) => t === 'audio/mp4' || t === 'audio/webm'), 'audio/mp4');
    assert.equal(pickVoiceType(() => true), VOICE_TYPES[0]);
    assert.equal(pickVoiceType(() => false), '');
    assert.equal(pickVoiceType(() => {
      throw new Error('no');
    }), '');
  });
  test('file names by type', () => {
    const cases = [
      ['audio/mp4;codecs=mp4a.40.2', 'voice-message.m4a'],
      ['audio/ogg;codecs=opus', 'voice-message.ogg'],
      ['audio/webm;codecs=opus', 'voice-message.webm'],
      ['', 'voice-message.webm'],
    ];
    for (const [type, want] of cases) assert.equal(voiceFileName(type), want);
  });
  test('lengths in whole seconds', () => {
    for (const [sec, want] of [[0.8, 1], [1.4, 1], [2.5, 3], [300.2, 300]]) assert.equal(voiceDur(sec), want);
  });
  test('the level meter', () => {
    assert.equal(meterPct(new Uint8Array([128, 128])), 0);
    assert.equal(meterPct(new Uint8Array([128, 160])), (32 / 128) * 220);
    assert.equal(meterPct(new Uint8Array([0, 255])), 100);
  });
  test('sliding a held finger', () => {
    const cases = [
      [[-100, 0], { shift: -100, opacity: 1 - 100 / 140, act: null }],
      [[-111, 0], { shift: -111, opacity: 1 - 111 / 140, act: 'cancel' }],
      [[-130, -90], { shift: -120, opacity: 0.2, act: 'cancel' }],
      [[0, -81], { shift: 0, opacity: 1, act: 'lock' }],
      [[0, -80], { shift: 0, opacity: 1, act: null }],
      [[40, 30], { shift: 0, opacity: 1, act: null }],
    ];
    for (const [[dx, dy], want] of cases) assert.deepEqual(holdMove(dx, dy), want, `${dx},${dy}`);
  });
  test('a release within 400 ms is a tap', () => {
    assert.equal(releaseOutcome(399), 'short');
    assert.equal(releaseOutcome(400), 'send');
  });
});

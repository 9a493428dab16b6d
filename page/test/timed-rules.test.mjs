// The rules of disappearing and scheduled messages, broadcast and the team board, without a
// browser: names and bounds of the timer, which setting wins, the scheduling field and its
// checks, which entries are due, which chats a broadcast offers, and the board's lines.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { TTLS, TTL_MAX_S, clampTtl, nextTtlAt, ttlName, ttlNotice, ttlToast, ttlIntro } from '../src/extras/ttl-rules.js';
import {
  MIN_AHEAD_MS, NEED_FUTURE, NEED_TEXT, cleanList, entriesOf, listText, localValue, parseLocal, presetAt, scheduleError, splitDue,
} from '../src/extras/sched-rules.js';
import { broadcastTargets, sentText, tickedBefore } from '../src/extras/bcast-rules.js';
import { NO_CHECK, agoText, checkKind, checkLine, latestChecks, placeLine } from '../src/extras/team-rules.js';

const DAY = 86400;
const NOW = new Date(2025, 2, 14, 15, 30, 0).getTime(); // local 14 March 2025, 15:30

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

describe('disappearing timer', () => {
  test('the choices, in order, and the name of any value', () => {
    assert.deepEqual(TTLS.map(([s]) => s), [0, 3600, 86400, 604800, 2592000]);
    const cases = [
      [0, 'Off'], [3600, '1 hour'], [86400, '24 hours'], [604800, '7 days'], [2592000, '30 days'],
      [7200, '2 hours'], [5400, '2 hours'], [9000, '3 hours'], [100 * DAY, '2160 hours'], [-5, 'Off'],
    ];
    for (const [s, name] of cases) assert.equal(ttlName(s), name, String(s));
  });

  test('received values are held within 0 and 90 days', () => {
    const cases = [
      [100 * DAY, TTL_MAX_S], [90 * DAY, 90 * DAY], [3600.9, 3600], [-1, 0], [NaN, 0], [Infinity, 0], ['3600', 0], [null, 0],
    ];
    for (const [v, want] of cases) assert.equal(clampTtl(v), want, String(v));
    assert.equal(TTL_MAX_S, 7776000);
  });

  test('a new setting is stamped now, and always after the one it replaces', () => {
    assert.equal(nextTtlAt(1000, undefined), 1000);
    assert.equal(nextTtlAt(1000, 500), 1000);
    assert.equal(nextTtlAt(1000, 5000), 5001, 'a clock behind the last setting still wins over it');
    assert.equal(nextTtlAt(1000, 'x'), 1000);
  });

  test('the texts', () => {
    assert.equal(ttlNotice(604800), '⏱️ Disappearing messages are on: new messages are deleted after 7 days.');
    assert.equal(ttlNotice(0), '⏱️ Disappearing messages are off.');
    assert.equal(ttlToast(3600), 'Disappearing messages: 1 hour');
    assert.equal(ttlToast(0), 'Disappearing messages off');
    assert.equal(
      ttlIntro('Family'),
      'New messages in “Family” are deleted from every phone after the time you choose. Earlier messages stay. Anyone in the chat can change this.',
    );
  });
});

describe('scheduling', () => {
  test('the field value of a local time and back', () => {
    assert.equal(localValue(NOW), '2025-03-14T15:30');
    assert.equal(parseLocal('2025-03-14T15:30'), NOW);
    assert.equal(parseLocal('2025-03-14T15:30:40'), NOW + 40000);
    assert.equal(parseLocal('2025-03-14T15:30:40.5'), NOW + 40500);
    assert.equal(localValue(presetAt(NOW + 25000)), '2025-03-14T16:30', 'an hour ahead, seconds set to zero');
    assert.equal(new Date(presetAt(NOW + 25000)).getSeconds(), 0);
    for (const bad of ['', '2025-02-30T10:00', '2025-13-01T10:00', '2025-03-14T24:00', '2025-03-14T10:60', '2025-03-14 10:00', '14.03.2025 10:00', null, 42]) {
      assert.ok(Number.isNaN(parseLocal(bad)), String(bad));
    }
  });

  test('a text and a time at least 30 s ahead are needed', () => {
    const cases = [
      ['text', NOW + 40000, ''],
      ['text', NOW + MIN_AHEAD_MS, ''],
      ['text', NOW + 20000, NEED_FUTURE],
      ['text', NOW - 1, NEED_FUTURE],
      ['text', NaN, NEED_FUTURE],
      ['   ', NOW + 40000, NEED_TEXT],
      ['', NaN, NEED_TEXT],
    ];
    for (const [text, at, want] of cases) assert.equal(scheduleError(text, at, NOW), want, `${JSON.stringify(text)} at +${at - NOW}`);
  });

  test('stored entries: malformed ones are dropped, long texts cut, a chat\'s entries soonest first', () => {
    const ok = (id, secret, at) => ({ id, secret, text: 'hi ' + id, at });
    const list = cleanList([
      ok('a', 'S1', 300), null, 'x', { id: 'b' }, ok('', 'S1', 1), { ...ok('c', 'S1', 5), at: '5' }, { ...ok('d', 'S1', 5), text: '  ' },
      ok('e', 'S2', 100), ok('f', 'S1', 100), { ...ok('g', 'S1', 200), text: 'y'.repeat(5000) },
    ]);
    assert.deepEqual(list.map((e) => e.id), ['a', 'e', 'f', 'g']);
    assert.equal(list[3].text.length, 4000);
    assert.deepEqual(entriesOf(list, 'S1').map((e) => e.id), ['f', 'g', 'a']);
    assert.deepEqual(cleanList({ not: 'a list' }), []);
  });

  test('due entries are those whose time has come, in stored order', () => {
    const list = [{ id: 'a', at: 10 }, { id: 'b', at: 30 }, { id: 'c', at: 20 }, { id: 'd', at: 21 }];
    const { due, rest } = splitDue(list, 20);
    assert.deepEqual(due.map((e) => e.id), ['a', 'c']);
    assert.deepEqual(rest.map((e) => e.id), ['b', 'd']);
  });

  test('a list row shows the first 140 characters', () => {
    assert.equal(listText('short'), 'short');
    assert.equal(listText('z'.repeat(140)), 'z'.repeat(140));
    assert.equal(listText('z'.repeat(141)), 'z'.repeat(140) + '…');
  });

  test('fuzz: the field parser and the stored list never throw', () => {
    const rand = rng(20250314);
    const pick = (a) => a[Math.floor(rand() * a.length)];
    const chars = '0123456789-T:. Z+xé\u0000';
    const seeds = ['2025-03-14T15:30', '2025-03-14T15:30:40.123', '1999-12-31T23:59'];
    for (let i = 0; i < 5000; i++) {
      let s = pick(seeds).split('');
      const edits = 1 + Math.floor(rand() * 4);
      for (let k = 0; k < edits; k++) {
        const at = Math.floor(rand() * (s.length + 1));
        const op = rand();
        if (op < 0.4) s.splice(at, 1);
        else if (op < 0.8) s.splice(at, 0, pick(chars));
        else s[at] = pick(chars);
      }
      const v = parseLocal(s.join(''));
      assert.ok(Number.isNaN(v) || Number.isFinite(v));
      if (Number.isFinite(v)) assert.equal(parseLocal(localValue(v)), Math.floor(v / 60000) * 60000);
    }
    const values = [null, undefined, 0, -1, NaN, '', 'x', [], {}, { id: 'a' }, { id: 1, secret: {}, text: [], at: {} }, Symbol.iterator.description];
    for (let i = 0; i < 2000; i++) {
      const entry = {};
      for (const k of ['id', 'secret', 'text', 'at', '__proto__', 'extra']) if (rand() < 0.8) entry[k] = rand() < 0.5 ? pick(values) : k === 'at' ? rand() * 1e13 : 'v' + i;
      const list = cleanList([entry, pick(values)]);
      for (const e of list) assert.deepEqual(Object.keys(e), ['id', 'secret', 'text', 'at']);
    }
  });
});

describe('broadcast', () => {
  test('the checklist: saved chats not left, not old copies, not removed from, with a room one can write in', () => {
    const chat = (secret, extra = {}) => ({ secret, name: secret, ...extra });
    const chats = [
      chat('plain'), chat('legacy', { legacyOf: 'plain' }), chat('removed', { removedMe: true }), chat('noRoom'), chat('dead'),
      chat('locked'), chat('stale'), null, chat('second'),
    ];
    const rooms = new Map();
    for (const c of chats) if (c && c.secret !== 'noRoom') rooms.set(c.secret, { chat: c, status: 'online', dead: c.secret === 'dead' });
    rooms.set('stale', { chat: { secret: 'stale' }, status: 'online' }); // a room of an older record
    const canSend = (r) => r.chat.secret !== 'locked';
    assert.deepEqual(broadcastTargets(chats, rooms, canSend).map((r) => r.chat.secret), ['plain', 'second']);
  });

  test('the ticks of last time, and the count', () => {
    assert.deepEqual([...tickedBefore(['a', 5, '', null, 'b'])], ['a', 'b']);
    assert.equal(tickedBefore('a').size, 0);
    assert.equal(sentText(1), 'Sent to 1 chat');
    assert.equal(sentText(3), 'Sent to 3 chats');
  });
});

describe('team board', () => {
  const loc = (label) => ({ type: 'loc', lat: 52.52, lng: 13.405, acc: 10, label });
  const m = (from, ts, card) => ({ from, ts, card, text: '' });

  test('the newest check message of each person counts, even a check-out after a check-in', () => {
    const msgs = [
      m('bob', NOW - 7200000, loc('Checked in · Harbour')),
      m('ann', NOW - 6000000, loc('Checked in')),
      m('bob', NOW - 3600000, loc('Checked out · Harbour')),
      m('ann', NOW - 1000, loc('Location')),
      m('cyd', NOW - 500, { type: 'sos', lat: 1, lng: 2, label: 'Checked in' }),
      m('cyd', NOW - 400, null),
    ];
    const found = latestChecks(msgs);
    assert.deepEqual([...found.keys()].sort(), ['ann', 'bob']);
    assert.equal(found.get('bob').card.label, 'Checked out · Harbour');
    assert.equal(checkKind(found.get('bob')), 'out');
    assert.equal(checkKind(found.get('ann')), 'in');
    assert.equal(checkKind(m('x', 1, loc('Checking in'))), '');
  });

  test('the check line: mark, label, time, and the date when not today', () => {
    const time = (ts) => new Date(ts).toLocaleTimeString('en-GB', { hour: '2-digit', minute: '2-digit' });
    const today = NOW - 3600000;
    const earlier = NOW - 3 * DAY * 1000;
    assert.equal(checkLine(m('b', today, loc('Checked out · Harbour')), NOW, 'en-GB'), '⚪ Checked out · Harbour · ' + time(today));
    assert.equal(checkLine(m('b', earlier, loc('Checked in')), NOW, 'en-GB'), '🟢 Checked in · ' + time(earlier) + ' 11/03/2025');
    assert.equal(checkLine(null, NOW), NO_CHECK);
  });

  test('how long ago, and the place line with the battery when known', () => {
    const cases = [
      [0, 'just now'], [59999, 'just now'], [60000, '1 min ago'], [90000, '2 min ago'], [3599999, '60 min ago'],
      [3600000, '1 h ago'], [5400000, '2 h ago'], [86399999, '24 h ago'], [86400000, '13/03/2025'], [-5000, 'just now'],
    ];
    for (const [age, want] of cases) assert.equal(agoText(NOW - age, NOW, 'en-GB'), want, String(age));
    const rec = { lat: 1, lng: 2, ts: NOW - 300000 };
    assert.equal(placeLine({ ...rec, bat: 80 }, 'Harbour', NOW), '📍 Harbour · 5 min ago · 🔋80%');
    assert.equal(placeLine(rec, '', NOW), '📍 Live location · 5 min ago');
    assert.equal(placeLine({ ...rec, bat: 101 }, '', NOW), '📍 Live location · 5 min ago');
  });
});

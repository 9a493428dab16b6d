// The rules behind copying, forwarding, selecting and starring, each against a table of
// cases, plus a loop of odd message records that none of them may choke on.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import {
  forwardable, forwardPlan, forwardTargets, forwardTitle, sendLabel, forwardedText, selCountText, copiedText,
  deleteTitle, starTarget, bodyOf, copyLines, pasteLabel, reactionsLine, statusOf, infoRows, starredHead, starredOf,
  fileHere,
} from '../src/app/actions/rules.js';

const blob = { size: 3 }; // stands for bytes on this device
const msg = (over = {}) => ({
  mid: 'm' + Math.random(), from: 'bob', name: 'Bob', ts: 0, text: '', att: null, card: null, fwd: false, reacts: {}, seenBy: [],
  star: false, mine: false, pending: false, edited: false, ...over,
});
const photo = (over = {}) => ({ kind: 'img', name: 'sun.png', mime: 'image/png', size: 2048, dur: 0, blob, gone: false, ...over });
const call = { type: 'call', video: false, dir: 'out', dur: 5 };
const poll = { type: 'poll', q: 'Which?', opts: ['a', 'b'], multi: false };

describe('what can be forwarded, and what forwarding one message sends', () => {
  const cases = [
    ['plain text', msg({ text: 'hi' }), [{ text: 'hi', card: null }]],
    ['only blanks', msg({ text: '  \n ' }), []],
    ['a call entry, even with text', msg({ text: 'x', card: call }), []],
    ['a photo here', msg({ att: photo() }), [{ file: true, sticker: false }]],
    ['a photo here with text: photo, then text', msg({ att: photo(), text: 'Sunset' }), [{ file: true, sticker: false }, { text: 'Sunset' }]],
    ['a photo not on this device', msg({ att: photo({ blob: null, gone: true }) }), []],
    ['a file marked gone keeps no bytes', msg({ att: photo({ gone: true }) }), []],
    ['a photo not here but with text: the text alone', msg({ att: photo({ blob: null, gone: true }), text: 'caption' }), [{ text: 'caption', card: null }]],
    ['a sticker here', msg({ att: photo({ name: 'sticker.png' }), card: { type: 'sticker' } }), [{ file: true, sticker: true }]],
    ['a sticker whose picture is not here', msg({ att: photo({ blob: null, gone: true }), card: { type: 'sticker' } }), []],
    ['a poll with its text', msg({ text: '📊 Poll: Which?', card: poll }), [{ text: '📊 Poll: Which?', card: poll }]],
    ['a card without text', msg({ card: poll }), [{ text: '', card: poll }]],
    ['nothing at all', msg(), []],
  ];
  for (const [name, m, plan] of cases) {
    test(name, () => {
      assert.equal(forwardable(m), plan.length > 0);
      assert.deepEqual(forwardPlan(m), plan);
    });
  }
  test('the card is a copy, never the original', () => {
    const m = msg({ text: 'q', card: { ...poll, opts: ['a', 'b'] } });
    const [step] = forwardPlan(m);
    step.card.opts.push('c');
    assert.deepEqual(m.card.opts, ['a', 'b']);
  });
  test('no message is no message', () => {
    assert.equal(forwardable(null), false);
    assert.deepEqual(forwardPlan(undefined), []);
    assert.equal(fileHere(null), false);
  });
});

describe('forward targets', () => {
  const room = (name, { chat, ...over } = {}) => ({ chat: { name, secret: name, created: 1, ...chat }, status: 'online', lastTs: 0, dead: false, ...over });
  const newest = (a, b) => (b.lastTs || b.chat.created) - (a.lastTs || a.chat.created);
  const mayAll = () => true;
  const trip = room('Trip', { lastTs: 10 });
  const work = room('Work', { lastTs: 30 });
  const home = room('Home', { lastTs: 20 });
  const quiet = room('Quiet', { chat: { created: 5 } });
  const gone = room('Gone', { status: 'removed', chat: { removedMe: { by: 'x', t: 1 } }, dead: true });
  const stopped = room('Stopped', { dead: true, lastTs: 99 });
  const legacy = room('Old', { chat: { legacyOf: 'Trip' }, lastTs: 50 });
  const club = room('Club', { lastTs: 40 });
  const cases = [
    ['the open chat first, the rest by newest message', [trip, work, home, quiet], trip, mayAll, ['Trip', 'Work', 'Home', 'Quiet']],
    ['no open chat', [trip, work, home], null, mayAll, ['Work', 'Home', 'Trip']],
    ['removed, stopped and old-secret chats are left out', [gone, stopped, legacy, trip, work], work, mayAll, ['Work', 'Trip']],
    ['a chat closed to the user is left out, even when open', [club, trip, home], club, (r) => r !== club, ['Home', 'Trip']],
  ];
  for (const [name, list, open, may, want] of cases) {
    test(name, () => assert.deepEqual(forwardTargets(list, open, may, newest).map((r) => r.chat.name), want));
  }
});

describe('texts', () => {
  const cases = [
    [forwardTitle, 1, 'Forward message'],
    [forwardTitle, 2, 'Forward 2 messages'],
    [sendLabel, 0, 'Send'],
    [sendLabel, 1, 'Send to 1'],
    [sendLabel, 3, 'Send to 3'],
    [forwardedText, 1, 'Forwarded to 1 chat'],
    [forwardedText, 3, 'Forwarded to 3 chats'],
    [selCountText, 0, 'Tap messages to select'],
    [selCountText, 2, '2 selected'],
    [copiedText, 1, 'Copied 1 message'],
    [copiedText, 3, 'Copied 3 messages'],
    [deleteTitle, 1, 'Delete 1 message?'],
    [deleteTitle, 4, 'Delete 4 messages?'],
  ];
  for (const [fn, n, want] of cases) test(`${fn.name}(${n})`, () => assert.equal(fn(n), want));

  const pastes = [
    [{ kind: 'img', name: 'a.jpg' }, 'Paste photo · a.jpg'],
    [{ kind: 'video', name: 'v.mp4' }, 'Paste video · v.mp4'],
    [{ kind: 'voice', name: 'voice.ogg' }, 'Paste voice message · voice.ogg'],
    [{ kind: 'file', name: 'x.pdf' }, 'Paste file · x.pdf'],
    [{ kind: 'other', name: 'y' }, 'Paste file · y'],
  ];
  for (const [clip, want] of pastes) test(want, () => assert.equal(pasteLabel(clip), want));
});

describe('stars', () => {
  const s = (star) => msg({ star });
  const cases = [
    ['one of three already starred: star all', [s(false), s(true), s(false)], true],
    ['all starred: unstar all', [s(true), s(true)], false],
    ['none starred: star all', [s(false)], true],
  ];
  for (const [name, list, want] of cases) test(name, () => assert.equal(starTarget(list), want));

  test('listed newest first, only the starred ones', () => {
    const list = [msg({ mid: 'a', star: true }), msg({ mid: 'b' }), msg({ mid: 'c', star: true })];
    assert.deepEqual(starredOf(list).map((m) => m.mid), ['c', 'a']);
    assert.deepEqual(list.map((m) => m.mid), ['a', 'b', 'c'], 'the chat keeps its order');
  });
  test('head line', () => {
    assert.equal(starredHead(msg({ name: 'Bob' }), 'Today 10:42'), '★ Bob · Today 10:42');
    assert.equal(starredHead(msg({ mine: true, name: 'Ann' }), 'Yesterday 08:00'), '★ You · Yesterday 08:00');
    assert.equal(starredHead(msg({ name: '' }), 'x'), '★ Guest · x');
  });
});

describe('copied lines', () => {
  const time = (ts) => 'T' + ts;
  test('one line per message, own ones under the own name, previews for what has no text', () => {
    const list = [
      msg({ ts: 1, name: 'Bob', text: 'first\nwith a break' }),
      msg({ ts: 2, mine: true, name: 'Ann (old name)', att: photo() }),
      msg({ ts: 3, name: 'Cy', card: call }),
      msg({ ts: 4, name: '', att: { kind: 'file', name: 'a.pdf' } }),
    ];
    assert.equal(copyLines(list, 'Ann', time), [
      '[T1] Bob: first\nwith a break',
      '[T2] Ann: Photo',
      '[T3] Cy: 📞 Voice call',
      '[T4] Guest: File',
    ].join('\n'));
  });
  test('body of a message', () => {
    assert.equal(bodyOf(msg({ mine: true, att: { kind: 'voice' } })), 'Voice message');
    assert.equal(bodyOf(msg({ text: 'x', att: photo() })), 'x');
    assert.equal(bodyOf(null), '');
  });
});

describe('message info', () => {
  const names = { bob: 'Bob', cy: 'Cy', ann: 'Ann' };
  const opts = { nameOf: (id) => names[id] || 'Guest', myId: 'ann', fmt: { sent: (ts) => 'at ' + ts, size: (n) => n + ' B' } };
  const cases = [
    ['someone else’s forwarded file', msg({ ts: 5, fwd: true, att: photo({ size: 2048 }) }),
      [['From', 'Bob'], ['Sent', 'at 5'], ['Forwarded', 'yes'], ['File', 'sun.png · 2048 B']]],
    ['an own edited message seen by two, with reactions', msg({ ts: 6, mine: true, from: 'ann', edited: true, seenBy: ['bob', 'cy'], reacts: { '👍': ['bob', 'ann'], '❤️': ['cy'] } }),
      [['From', 'You'], ['Sent', 'at 6'], ['Edited', 'yes'], ['Status', 'Seen'], ['Seen by', 'Bob, Cy'], ['Reactions', '👍 Bob, You · ❤️ Cy']]],
    ['an own message still waiting', msg({ ts: 7, mine: true, from: 'ann', pending: true }),
      [['From', 'You'], ['Sent', 'at 7'], ['Status', 'Waiting to send'], ['Seen by', 'Nobody yet']]],
    ['an own message sent, unseen; emptied reaction lists are left out', msg({ ts: 8, mine: true, from: 'ann', reacts: { '😀': [] } }),
      [['From', 'You'], ['Sent', 'at 8'], ['Status', 'Sent'], ['Seen by', 'Nobody yet']]],
    ['an unknown sender', msg({ ts: 9, from: 'zed' }), [['From', 'Guest'], ['Sent', 'at 9']]],
  ];
  for (const [name, m, want] of cases) test(name, () => assert.deepEqual(infoRows(m, opts), want));
  test('status words', () => {
    assert.equal(statusOf({ pending: true, seenBy: ['x'] }), 'Waiting to send');
    assert.equal(statusOf({ seenBy: ['x'] }), 'Seen');
    assert.equal(statusOf({}), 'Sent');
  });
  test('reactions line keeps the order first used', () => {
    assert.equal(reactionsLine({ b: ['cy'], a: ['ann', 'bob'] }, opts.nameOf, 'ann'), 'b Cy · a You, Bob');
    assert.equal(reactionsLine(null, opts.nameOf, 'ann'), '');
    assert.equal(reactionsLine({ x: 'not a list' }, opts.nameOf, 'ann'), '');
  });
});

test('odd message records never break the rules', () => {
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const values = [undefined, null, '', ' ', 'text', 0, 1, -1, NaN, {}, [], [1], { type: 'call' }, { type: 'sticker' }, poll, true];
  for (let i = 0; i < 3000; i++) {
    const m = {
      mid: pick(values), from: pick(values), name: pick(values), ts: pick(values), text: pick(values), mine: pick(values),
      att: pick([null, undefined, {}, photo(), photo({ gone: true }), { kind: pick(values), name: pick(values), size: pick(values) }]),
      card: pick(values), fwd: pick(values), edited: pick(values), pending: pick(values),
      reacts: pick([undefined, null, {}, { x: pick(values) }, { '👍': ['a', 'b'] }]), seenBy: pick([undefined, null, [], ['a'], 'a']),
      star: pick(values),
    };
    const plan = forwardPlan(m);
    assert.equal(plan.length > 0, forwardable(m));
    infoRows(m, { nameOf: String, myId: 'a', fmt: { sent: String, size: String } });
    copyLines([m], 'Me', String);
    starredHead(m, 'x');
    starTarget([m]);
  }
});

// Invitations to one-to-one chats: which received "dm" objects are ours, when a pending
// invitation is done, sent again or given up, the remembered ignores, and the texts.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, webcrypto } from 'node:crypto';
import { makePair } from '../src/groups/ek-crypto.js';
import {
  IGNORED_MAX, PENDING_MAX_MS, RESEND_EVERY_MS, barText, helloStep, inviteRest, inviteTag, isGroupOf, noKeyText, readDm,
  sentText, startedText, withIgnored,
} from '../src/groups/dm-rules.js';

const ME = 'MeMeMe01';
const ANN = 'Ann00001';
let EK;
const dm = (over = {}) => ({ t: 'dm', from: ANN, to: ME, ek: EK, name: 'Ann', color: '#e17076', via: 'Trip', iv: 'aaaaaaaaaaaaaaaa', c: 'bbbb', ...over });

test('a key pair for the cases', async () => {
  EK = (await makePair()).pub;
});

describe('received invitations', () => {
  test('only one addressed to the own id, from another id, with a usable key, counts', () => {
    const cases = [
      ['plain', dm(), { from: ANN, name: 'Ann', via: 'Trip', color: '#e17076' }],
      ['no name', dm({ name: '' }), { name: 'Someone' }],
      ['long name and group', dm({ name: 'n'.repeat(99), via: 'v'.repeat(99) }), { name: 'n'.repeat(40), via: 'v'.repeat(60) }],
      ['bad colour', dm({ color: 'url(x)' }), { color: '#4a9bd8' }],
      ['for another', dm({ to: 'Bob00002' }), null],
      ['for nobody', dm({ to: undefined }), null],
      ['from the own id', dm({ from: ME }), null],
      ['from nobody', dm({ from: '' }), null],
      ['key of 120 characters', dm({ ek: 'A'.repeat(120) }), null],
      ['key missing', dm({ ek: undefined }), null],
      ['box missing', dm({ c: undefined }), null],
      ['another kind', dm({ t: 'msg' }), null],
    ];
    for (const [what, o, want] of cases) {
      const got = readDm(o, ME);
      if (want === null) assert.equal(got, null, what);
      else for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, what + ': ' + k);
    }
  });

  test('fuzz: whatever arrives, the check never throws and never lets through a foreign one', () => {
    const rnd = (n) => webcrypto.getRandomValues(new Uint8Array(n));
    const pick = (arr) => arr[rnd(1)[0] % arr.length];
    const values = [undefined, null, false, 1, NaN, '', ME, ANN, EK, 'x'.repeat(300), [], {}, [ME], Object.create(null)];
    const fields = ['t', 'from', 'to', 'ek', 'name', 'color', 'via', 'iv', 'c', '__proto__'];
    for (let i = 0; i < 5000; i++) {
      const o = dm();
      for (let k = rnd(1)[0] % 4; k >= 0; k--) o[pick(fields)] = pick(values);
      const got = readDm(i % 40 === 0 ? pick(values) : o, ME);
      if (!got) continue;
      assert.equal(o.to, ME);
      assert.ok(got.from && got.from !== ME);
      assert.equal(got.ek, EK);
      assert.match(got.color, /^#[0-9a-fA-F]{6}$/);
    }
  });
});

test('the tag of an invitation: the first 16 hex digits of the SHA-256 of its secret', async () => {
  const secret = 'AbCdEfGhIjKlMnOpQrStUv';
  assert.equal(await inviteTag(secret), createHash('sha256').update(secret).digest('hex').slice(0, 16));
});

describe('announcements and pending invitations', () => {
  const NOW = 1_800_000_000_000;
  const group = { secret: 'GroupSecret000000000001', name: 'Trip' };
  const moved = { secret: 'GroupSecret000000000002', key0: group.secret, name: 'Trip' };
  const movedTwice = { secret: 'GroupSecret000000000003', key0: 'Older', legacy: [{ secret: group.secret, ids: [], t: NOW }], name: 'Trip' };
  const other = { secret: 'OtherSecret000000000009', name: 'Work' };
  const pending = (over = {}) => ({ secret: 'OneToOne00000000000001', name: 'Bob', dmWith: 'Bob00002', dmVia: group.secret, dmPending: NOW - 60000, ...over });

  test('done in the chat itself, sent again in its group, given up after 14 days', () => {
    const day = 86400000;
    const cases = [
      ['the person in the new chat', pending(), pending(), 'Bob00002', -Infinity, 'done'],
      ['the person in the group', pending(), group, 'Bob00002', -Infinity, 'resend'],
      ['the person in the group after it moved', pending(), moved, 'Bob00002', -Infinity, 'resend'],
      ['the person on a group watched from an old secret', pending(), movedTwice, 'Bob00002', -Infinity, 'resend'],
      ['someone else in the group', pending(), group, 'Cyd00003', -Infinity, ''],
      ['the person in another chat', pending(), other, 'Bob00002', -Infinity, ''],
      ['sent again 29 s ago', pending(), group, 'Bob00002', NOW - RESEND_EVERY_MS + 1000, ''],
      ['sent again 30 s ago', pending(), group, 'Bob00002', NOW - RESEND_EVERY_MS, 'resend'],
      ['13 days old', pending({ dmPending: NOW - 13 * day }), group, 'Bob00002', -Infinity, 'resend'],
      ['exactly 14 days old', pending({ dmPending: NOW - PENDING_MAX_MS }), group, 'Bob00002', -Infinity, 'resend'],
      ['15 days old', pending({ dmPending: NOW - 15 * day }), group, 'Bob00002', -Infinity, 'giveup'],
      ['15 days old, in the chat itself', pending({ dmPending: NOW - 15 * day }), pending(), 'Bob00002', -Infinity, 'done'],
      ['answered already', pending({ dmPending: undefined }), group, 'Bob00002', -Infinity, ''],
      ['removed from the new chat', pending({ removedMe: { by: '', t: 0 } }), group, 'Bob00002', -Infinity, ''],
      ['a chat that is no one-to-one chat', { secret: 'x', name: 'y' }, group, 'Bob00002', -Infinity, ''],
      ['no announcer', pending(), group, '', -Infinity, ''],
    ];
    for (const [what, chat, here, id, lastAt, want] of cases) assert.equal(helloStep(chat, here, id, NOW, lastAt), want, what);
  });

  test('a group is the one behind a secret by its secret, first secret or an old one', () => {
    assert.equal(isGroupOf(group, group.secret), true);
    assert.equal(isGroupOf(moved, group.secret), true);
    assert.equal(isGroupOf(movedTwice, group.secret), true);
    assert.equal(isGroupOf(other, group.secret), false);
    assert.equal(isGroupOf(group, ''), false);
    assert.equal(isGroupOf({ secret: 's', legacy: 'nonsense' }, 'x'), false);
  });
});

test('ignored tags: each once, newest last, the last 200', () => {
  assert.deepEqual(withIgnored(['a', 'b'], 'c'), ['a', 'b', 'c']);
  assert.deepEqual(withIgnored(['a', 'b', 'c'], 'a'), ['b', 'c', 'a']);
  assert.deepEqual(withIgnored('nonsense', 'a'), ['a']);
  assert.deepEqual(withIgnored([1, null, 'b'], 'a'), ['b', 'a']);
  let list = [];
  for (let i = 0; i < 250; i++) list = withIgnored(list, 't' + i);
  assert.equal(list.length, IGNORED_MAX);
  assert.equal(list[0], 't50');
  assert.equal(list.at(-1), 't249');
});

test('the texts', () => {
  assert.equal(noKeyText('Bob'), 'Bob has to open the app once more before you can invite them privately. Try again soon.');
  assert.equal(noKeyText(''), 'This person has to open the app once more before you can invite them privately. Try again soon.');
  assert.equal(startedText('Trip'), '👋 Velquin chat started from “Trip”.');
  assert.equal(sentText('Bob'), 'Invitation sent to Bob. The chat opens on their phone when they accept.');
  assert.equal('Ann' + inviteRest('Trip'), 'Ann (from “Trip”) wants to chat with you privately. Only the two of you will be in this chat.');
  assert.equal(barText([]), '');
  assert.equal(barText([{ name: 'Ann' }]), 'Ann invites you to a velquin chat');
  assert.equal(barText([{ name: 'Ann' }, { name: 'Cyd' }, { name: 'Dan' }]), '3 velquin chat invitations');
});

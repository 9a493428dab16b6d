// The page's side of saving through the app shell: the id the desktop host gives for a save
// is kept and repeated, pieces are cut at 768 KiB, and a failure closes the save.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SAVE_PIECE, base64Of, slotFromAnswer, saveThroughShell } from '../src/core/shell-save.js';

// A shell that records the commands and keeps a file per id, as the desktop host does.
function deskShell() {
  const files = new Map();
  const log = [];
  let next = 0;
  const send = (c, d) => {
    log.push([c, d]);
    if (c === 'm') return 'ok';
    if (c === 'o') {
      const id = 'id' + next++;
      files.set(id, { name: d, parts: [], closed: false });
      return 'ok\n' + id;
    }
    const [id, data] = c === 'w' ? [d.slice(0, d.indexOf('\n')), d.slice(d.indexOf('\n') + 1)] : [d, ''];
    const f = files.get(id);
    if (!f || f.closed || (c === 'w' && d.indexOf('\n') < 0)) return 'err';
    if (c === 'w') f.parts.push(Buffer.from(data, 'base64'));
    else f.closed = true;
    return 'ok';
  };
  return { send, files, log };
}

const bytesOf = (n, seed) => Uint8Array.from({ length: n }, (_, i) => (i * seed + 1) & 0xff);
const blobOf = (b) => new Blob([b]);

test('the id from "o" is repeated in every "w" and in "c"', async () => {
  const shell = deskShell();
  const data = bytesOf(SAVE_PIECE * 2 + 5, 7);
  assert.equal(await saveThroughShell(shell.send, blobOf(data), 'photo.png', 'image/png'), true);
  assert.deepEqual(
    shell.log.map(([c, d]) => (c === 'w' ? [c, d.split('\n')[0], d.split('\n')[1].length] : [c, d])),
    [
      ['m', 'image/png'],
      ['o', 'photo.png'],
      ['w', 'id0', (SAVE_PIECE / 3) * 4],
      ['w', 'id0', (SAVE_PIECE / 3) * 4],
      ['w', 'id0', 8],
      ['c', 'id0'],
    ],
  );
  const f = shell.files.get('id0');
  assert.equal(f.closed, true);
  assert.deepEqual(new Uint8Array(Buffer.concat(f.parts)), data);
});

test('two saves whose pieces interleave each end up whole in their own file', async () => {
  const shell = deskShell();
  const a = bytesOf(SAVE_PIECE * 2 + 100, 3);
  const b = bytesOf(SAVE_PIECE + 200, 5);
  // A second window starts its whole save while the first is between its pieces.
  let second = null;
  const firstWindow = (c, d) => {
    const answer = shell.send(c, d);
    if (c === 'w' && second === null) second = saveThroughShell(shell.send, blobOf(b), 'b.bin', '');
    return answer;
  };
  assert.equal(await saveThroughShell(firstWindow, blobOf(a), 'a.bin', ''), true);
  assert.equal(await second, true);
  const byName = (n) => [...shell.files.values()].find((f) => f.name === n);
  assert.deepEqual(new Uint8Array(Buffer.concat(byName('a.bin').parts)), a);
  assert.deepEqual(new Uint8Array(Buffer.concat(byName('b.bin').parts)), b);
  assert.ok(byName('a.bin').closed && byName('b.bin').closed);
  // The second save really ran between the first one's pieces.
  const seen = shell.log.map(([c, d]) => c + ' ' + (c === 'w' ? d.slice(0, d.indexOf('\n')) : d));
  assert.ok(seen.indexOf('o b.bin') > seen.indexOf('w id0') && seen.indexOf('c id1') < seen.indexOf('c id0'), seen.join(', '));
});

test('answers to "o": the id, the plain "ok" of the phone shell, or a failure', () => {
  const cases = [
    ['ok\nab12', 'ab12'],
    ['ok', ''],
    ['err', null],
    [null, null],
    ['', null],
    ['ok\n', null],
    ['ok\na b', null],
  ];
  for (const [answer, want] of cases) assert.equal(slotFromAnswer(answer), want, JSON.stringify(answer));
});

test('a shell without ids gets the pieces alone', async () => {
  const log = [];
  const ok = await saveThroughShell((c, d) => (log.push([c, d]), 'ok'), blobOf(bytesOf(4, 1)), 'n.txt', 'text/plain');
  assert.equal(ok, true);
  assert.deepEqual(log, [
    ['m', 'text/plain'],
    ['o', 'n.txt'],
    ['w', base64Of(bytesOf(4, 1))],
    ['c', ''],
  ]);
});

test('a refused piece stops the save and closes it once more', async () => {
  const log = [];
  const send = (c, d) => {
    log.push([c, d]);
    if (c === 'o') return 'ok\nz9';
    if (c === 'w') return 'err';
    return 'ok';
  };
  assert.equal(await saveThroughShell(send, blobOf(bytesOf(SAVE_PIECE * 3, 1)), 'x.bin', ''), false);
  assert.deepEqual(
    log.map(([c, d]) => [c, c === 'w' ? d.split('\n')[0] : d]),
    [
      ['m', 'application/octet-stream'],
      ['o', 'x.bin'],
      ['w', 'z9'],
      ['c', 'z9'],
    ],
  );
});

test('base64 of pieces joins to the base64 of the whole', () => {
  for (const n of [0, 1, 2, 3, 8191, 8192, 8193, 3 * 8192 + 2]) {
    const b = bytesOf(n, 11);
    assert.equal(base64Of(b), Buffer.from(b).toString('base64'), String(n));
  }
});

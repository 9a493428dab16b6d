// The backup file format: files the page makes are opened with node's own crypto and zlib
// (PBKDF2-SHA-256, AES-256-GCM, gzip), files made that way are opened by the page, and every
// kind of bad file is told apart: not a backup, wrong password, damaged. The parsers are fuzzed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';
import { gunzipSync, gzipSync } from 'node:zlib';
import {
  BackupError, DAMAGED, HEAD_LEN, NOT_BACKUP, WRONG_PASSWORD, backupItems, backupName, buildPayload, fromBase64, gunzip, isBackup,
  openBackup, passwordProblem, payloadSize, restorePlan, sealBackup, splitFile,
} from '../src/extras/backup-format.js';

const PASSWORD = '  correct horse';

// ---------------------------------------------------------------- node's own reading and writing

function nodeOpen(file, password) {
  const buf = Buffer.from(file);
  assert.equal(buf.subarray(0, 5).toString('latin1'), 'VQBK1');
  const flag = String.fromCharCode(buf[5]);
  const salt = buf.subarray(6, 22);
  const nonce = buf.subarray(22, 34);
  const body = buf.subarray(34);
  const key = pbkdf2Sync(Buffer.from(password, 'utf8'), salt, 200000, 32, 'sha256');
  const d = createDecipheriv('aes-256-gcm', key, nonce);
  d.setAuthTag(body.subarray(body.length - 16));
  const plain = Buffer.concat([d.update(body.subarray(0, body.length - 16)), d.final()]);
  return { flag, json: JSON.parse((flag === '1' ? gunzipSync(plain) : plain).toString('utf8')) };
}

// one key for many files: the fuzz below must not pay for a derivation per case on this side too
const FIXED_SALT = randomBytes(16);
const FIXED_KEY = pbkdf2Sync(Buffer.from(PASSWORD, 'utf8'), FIXED_SALT, 200000, 32, 'sha256');

function nodeSeal(plain, { flag = '1', salt = FIXED_SALT, key = FIXED_KEY } = {}) {
  const nonce = randomBytes(12);
  const c = createCipheriv('aes-256-gcm', key, nonce);
  const body = Buffer.concat([c.update(plain), c.final(), c.getAuthTag()]);
  return new Uint8Array(Buffer.concat([Buffer.from('VQBK1' + flag, 'latin1'), salt, nonce, body]));
}

const payloadOf = (o) => Buffer.from(JSON.stringify(o), 'utf8');
const GOOD = { app: 'Velquin', v: 1, made: 1700000000000, ls: { 'vq.me': '{"id":"abc"}' }, files: [] };

async function rejects(promise, text) {
  await assert.rejects(promise, (e) => e instanceof BackupError && e.message === text);
}

// ---------------------------------------------------------------- the page's files open elsewhere

test('a file the page makes: the header layout, and node opens it compressed or plain', async () => {
  const bytes = new Uint8Array(2000).map((_, i) => (i * 7) & 255);
  const ls = { 'vq.me': '{"id":"me1","name":"Ann"}', 'vq.chats': '[{"secret":"s1"}]', 'vq.h.s1': '[{"mid":"m1","text":"hi ünï 👋"}]' };
  const files = [
    { k: 's1|m1', blob: new Blob([bytes], { type: 'image/png' }), w: 1700000000123 },
    { k: 'look:wall', blob: new Blob([new Uint8Array([1, 2, 3])]), w: 0 },
  ];
  for (const compress of [true, false]) {
    const payload = await buildPayload(ls, files, 1700000000999);
    const file = await sealBackup(payload, PASSWORD, { compress });
    assert.ok(isBackup(file));
    assert.equal(file[5], compress ? 0x31 : 0x30);
    if (compress) assert.ok(file.length < HEAD_LEN + payload.size, 'gzip made it smaller');
    else assert.equal(file.length, HEAD_LEN + payload.size + 16, 'header, payload, tag');
    const { flag, json } = nodeOpen(file, PASSWORD);
    assert.equal(flag, compress ? '1' : '0');
    assert.deepEqual(Object.keys(json), ['app', 'v', 'made', 'ls', 'files']);
    assert.deepEqual({ app: json.app, v: json.v, made: json.made, ls: json.ls }, { app: 'Velquin', v: 1, made: 1700000000999, ls });
    assert.deepEqual(json.files.map((f) => [f.k, f.t, f.w]), [['s1|m1', 'image/png', 1700000000123], ['look:wall', '', 0]]);
    assert.deepEqual(Buffer.from(json.files[0].d, 'base64'), Buffer.from(bytes));
    assert.equal(json.files[1].d, 'AQID');
  }
});

test('two backups of the same data share no salt or nonce', async () => {
  const payload = await buildPayload({}, [], 1);
  const a = await sealBackup(payload, PASSWORD);
  const b = await sealBackup(payload, PASSWORD);
  assert.notDeepEqual(a.subarray(6, 22), b.subarray(6, 22));
  assert.notDeepEqual(a.subarray(22, 34), b.subarray(22, 34));
});

test('a file bigger than one encoding piece joins its pieces into one clean base64 text', async () => {
  const big = randomBytes(3 * 256 * 1024 * 2 + 5);
  const payload = await buildPayload({}, [{ k: 'x|1', blob: new Blob([big], { type: 'video/mp4' }), w: 5 }], 2);
  const json = JSON.parse(await payload.text());
  assert.ok(Buffer.from(json.files[0].d, 'base64').equals(big));
  assert.ok(payloadSize({}, [{ k: 'x|1', blob: new Blob([big], { type: 'video/mp4' }) }]) >= payload.size, 'the estimate is not below the real size');
});

// ---------------------------------------------------------------- files made elsewhere open in the page

test('a file node makes opens in the page, gzip or plain, and restores what it holds', async () => {
  const payload = {
    ...GOOD,
    ls: {
      'vq.me': '{"id":"me2"}', 'vq.cs': '"other device"', 'vq.autoDone': '1', 'vq.autoShown': '1', 'vq.lock': '{"h":"x"}',
      'vq.deskLast': '5', 'other.key': '"x"', 'vq.num': 5,
    },
    files: [{ k: 's|m', t: 'audio/ogg', d: Buffer.from('voice bytes').toString('base64'), w: 0 }, { k: 'fake|voice', d: '', w: 77 }],
  };
  const plain = payloadOf(payload);
  for (const [flag, body] of [['1', gzipSync(plain)], ['0', plain]]) {
    const opened = await openBackup(nodeSeal(body, { flag }), PASSWORD);
    assert.deepEqual(opened, payload);
    const plan = restorePlan(opened);
    // never this device's own keys or its lock; text values under "vq." only
    assert.deepEqual(plan.items, [['vq.me', '{"id":"me2"}'], ['vq.deskLast', '5']]);
    assert.deepEqual(plan.files.map((f) => [f.k, f.blob.type, f.w]), [['s|m', 'audio/ogg', 0], ['fake|voice', '', 77]]);
    assert.equal(await plan.files[0].blob.text(), 'voice bytes');
    assert.equal(plan.files[1].blob.size, 0);
  }
});

// ---------------------------------------------------------------- refusals

test('refusals: not a backup, cut short, wrong password, the password exactly as typed, damaged contents', async () => {
  await rejects(openBackup(new TextEncoder().encode('PK\u0003\u0004 a zip file, not a backup'), PASSWORD), NOT_BACKUP);
  await rejects(openBackup(new TextEncoder().encode('VQBK'), PASSWORD), NOT_BACKUP);
  await rejects(openBackup(new TextEncoder().encode('VQBK1' + '1'.repeat(40)), PASSWORD), DAMAGED);

  const good = nodeSeal(gzipSync(payloadOf(GOOD)));
  await rejects(openBackup(good, 'correct horse'), WRONG_PASSWORD); // leading blanks belong to the password
  await rejects(openBackup(good, PASSWORD + ' '), WRONG_PASSWORD);
  const flipped = good.slice();
  flipped[flipped.length - 20] ^= 1;
  await rejects(openBackup(flipped, PASSWORD), WRONG_PASSWORD); // decryption cannot tell a changed byte from a wrong key
  assert.deepEqual(await openBackup(good, PASSWORD), GOOD);

  const damaged = [
    ['1', payloadOf(GOOD)], // says gzip, is not
    ['0', Buffer.from('not json')],
    ['0', payloadOf([GOOD])],
    ['0', payloadOf({ ...GOOD, app: 'Other' })],
    ['0', payloadOf({ app: 'Velquin', v: 1 })],
    ['0', payloadOf({ ...GOOD, ls: ['vq.me'] })],
    ['0', payloadOf({ ...GOOD, ls: null })],
    ['1', gzipSync(plainCut(payloadOf(GOOD)))],
  ];
  for (const [flag, body] of damaged) await rejects(openBackup(nodeSeal(body, { flag }), PASSWORD), DAMAGED);
});

function plainCut(b) {
  return b.subarray(0, b.length - 3);
}

test('a restore plan refuses file entries it cannot read', () => {
  const bad = [
    { files: 'nope' },
    { files: [null] },
    { files: [{ k: '', d: '' }] },
    { files: [{ k: 5, d: '' }] },
    { files: [{ k: 'a|b', d: 'not base64!' }] },
    { files: [{ k: 'a|b', d: 'QUJD=' }] },
    { files: [{ k: 'a|b' }] },
  ];
  for (const extra of bad) {
    assert.throws(() => restorePlan({ ...GOOD, ...extra }), (e) => e instanceof BackupError && e.message === DAMAGED, JSON.stringify(extra));
  }
  assert.deepEqual(restorePlan({ ...GOOD, files: undefined }).files, []);
});

test('a gzip payload that would grow beyond the limit is damaged, not read into memory', async () => {
  const bomb = gzipSync(Buffer.alloc(2 * 1024 * 1024));
  await assert.rejects(gunzip(new Uint8Array(bomb), 1024 * 1024), (e) => e instanceof BackupError && e.message === DAMAGED);
  assert.equal((await gunzip(new Uint8Array(bomb))).length, 2 * 1024 * 1024);
});

// ---------------------------------------------------------------- rules

test('the backup password: at least 6 characters, typed twice the same, blanks included', () => {
  const cases = [
    ['12345', '12345', 'Use at least 6 characters'],
    ['123456', '123456', ''],
    ['      ', '      ', ''],
    [' abcde', 'abcde', 'The two passwords are different'],
    ['abcdef', 'abcdeg', 'The two passwords are different'],
    ['', '', 'Use at least 6 characters'],
  ];
  for (const [a, b, want] of cases) assert.equal(passwordProblem(a, b), want, JSON.stringify([a, b]));
});

test('what a backup holds of local storage: every "vq." item but the device keys, the lock and the poll time', () => {
  const items = new Map([
    ['vq.me', '{"id":"x"}'], ['vq.chats', '[]'], ['vq.h.abc', '[]'], ['vq.ek', '{"pub":"p"}'], ['vq.lastBackup', '1'],
    ['vq.cs', '"salt"'], ['vq.autoDone', '1'], ['vq.autoShown', '1'], ['vq.lock', '{"h":"x"}'], ['vq.deskLast', '9'],
    ['other', '1'], ['VQ.me', '1'],
  ]);
  assert.deepEqual(Object.keys(backupItems(items)), ['vq.me', 'vq.chats', 'vq.h.abc', 'vq.ek', 'vq.lastBackup']);
});

test('the file name carries the local date', () => {
  assert.equal(backupName(new Date(2025, 0, 2, 23, 59)), 'Velquin-backup-20250102.vqbak');
  assert.equal(backupName(new Date(1999, 11, 31)), 'Velquin-backup-19991231.vqbak');
});

// ---------------------------------------------------------------- fuzz

function rng(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

test('fuzz: random and mutated input never throws anything but the three refusals', async () => {
  const rand = rng(0x5eed);
  const good = new Uint8Array(nodeSeal(gzipSync(payloadOf(GOOD))));
  const known = new Set([NOT_BACKUP, WRONG_PASSWORD, DAMAGED]);
  const mutate = (src) => {
    const b = src.slice(0, 1 + Math.floor(rand() * src.length));
    for (let i = 0, n = 1 + Math.floor(rand() * 4); i < n; i++) b[Math.floor(rand() * b.length)] = Math.floor(rand() * 256);
    return rand() < 0.5 ? Uint8Array.from([...new TextEncoder().encode('VQBK1'), ...b.subarray(5)]) : b;
  };
  // the cheap parts, many times
  for (let i = 0; i < 5000; i++) {
    const b = rand() < 0.5 ? mutate(good) : randomBytes(Math.floor(rand() * 80));
    try {
      splitFile(b);
    } catch (e) {
      assert.ok(e instanceof BackupError && known.has(e.message), String(e));
    }
    const text = Buffer.from(b).toString('latin1');
    try {
      fromBase64(text);
    } catch (e) {
      assert.ok(e instanceof BackupError, String(e));
    }
    try {
      restorePlan({ app: 'Velquin', ls: {}, files: [{ k: 'k', t: text, d: text.slice(0, 8), w: rand() * 1e13 }] });
    } catch (e) {
      assert.ok(e instanceof BackupError, String(e));
    }
  }
  // whole files: each costs a key derivation, so fewer
  for (let i = 0; i < 24; i++) {
    let b;
    if (i % 3 === 0) b = mutate(good);
    else {
      // well encrypted, mangled inside: the decompression and the JSON reader meet it
      const plain = Buffer.from(gzipSync(payloadOf(GOOD)));
      for (let j = 0; j < 1 + (i % 5); j++) plain[Math.floor(rand() * plain.length)] ^= 1 + Math.floor(rand() * 255);
      b = nodeSeal(i % 2 ? plain : Buffer.from(JSON.stringify(GOOD).slice(0, Math.floor(rand() * 60))), { flag: i % 2 ? '1' : '0' });
    }
    try {
      await openBackup(b, PASSWORD);
    } catch (e) {
      assert.ok(e instanceof BackupError && known.has(e.message), String(e));
    }
  }
});

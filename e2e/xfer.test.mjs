// Direct transfer of big files between real headless Chromium pages: signalled through a real
// Aedes broker on loopback, the bytes over a WebRTC data channel on loopback (no STUN or TURN).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fixtures, profile } from './fixtures.mjs';

const MiB = 1048576;
const AUTO_GET = 100 * MiB;
const WAIT = { timeout: 60000 };

const TEXT = {
  gone: 'The sender no longer has this file (they reloaded, deleted it, or it was too big to keep).',
  senderStopped: 'The sender stopped the transfer.',
  wrongSize: 'The file arrived with the wrong size. Try again.',
  incomplete: 'The file arrived incomplete. Tap Download to try again.',
  stalled: 'The transfer stalled. Tap Download to try again.',
  noAnswer: 'The sender did not answer. They need to have this chat open. Try again later.',
  noConnect: 'Could not connect to the sender. Try again.',
  cutShort: 'The transfer stopped before the end. Tap Download to try again.',
  cancelled: 'Cancelled',
};

// rtc: candidates carry this machine's addresses; the mDNS names Chromium gives a page without
// camera or microphone access must be looked up by multicast, which on a busy machine at
// times fails the connection ("Direct connection failed")
const fx = fixtures({ brokers: 1, rtc: true });
let chatNo = 0;

// ---------------------------------------------------------------- people

// Runs in the page after every load: records the "fx" signals, and gives the tests
// files made in the page (random bytes, or one random MiB repeated for cheap big files).
function instrument(secret) {
  window.S = secret;
  window.room = window.rooms.get(secret);
  window.sentFx = [];
  const send = window.room.send.bind(window.room);
  window.room.send = (o, b) => {
    if (o && o.t === 'fx') window.sentFx.push({ k: o.k, sid: o.sid, to: o.to, fid: o.fid });
    return window.fxTap ? window.fxTap(o) || send(o, b) : send(o, b);
  };
  // (the browser holds at most a few hundred MB of blobs in memory: bigger ones are files on disk,
  // as a user's would be; a truncated file reads as zeros and costs no disk)
  window.mkBlob = async (size, random) => {
    if (!random && size > 256 * MiB) {
      const fh = await (await navigator.storage.getDirectory()).getFileHandle('big-' + size + '.bin', { create: true });
      const w = await fh.createWritable();
      await w.truncate(size);
      await w.close();
      return fh.getFile();
    }
    const parts = [];
    if (random) {
      for (let n = size; n > 0; n -= 65536) parts.push(crypto.getRandomValues(new Uint8Array(Math.min(65536, n))));
    } else {
      const one = new Uint8Array(MiB);
      for (let i = 0; i < MiB; i += 65536) crypto.getRandomValues(one.subarray(i, i + 65536));
      for (let n = size; n > 0; n -= MiB) parts.push(n >= MiB ? one : one.subarray(0, n));
    }
    return new Blob(parts);
  };
  window.sha = async (blob) =>
    [...new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()))].map((b) => b.toString(16).padStart(2, '0')).join('');
  window.att = (mid) => {
    const m = window.room.byId.get(mid);
    const a = m && m.att;
    if (!a) return null;
    return { state: a.state, err: a.err || '', size: a.size, blob: a.blob ? a.blob.size : -1, saved: !!a.saved, tx: a.tx ? Object.fromEntries(a.tx) : {}, got: a.x ? a.x.got : -1 };
  };
  window.m = (mid) => window.room.byId.get(mid);
}
const MiBsrc = `const MiB = ${MiB};`;

/** A person in a browser context of their own; `clock` installs Playwright's fake clock first. */
async function person(name, id, secret, { clock = false } = {}) {
  const p = await fx.person({
    me: profile(id, name),
    chats: [{ secret, name: 'Trip', created: 1 }],
    once: 'tab',
    ice: { iceServers: [] },
    clock,
    timeout: WAIT.timeout,
  });
  const { page } = p;
  Object.assign(p, {
    dialogs: [],
    async load() {
      await page.waitForFunction((s) => window.rooms.get(s)?.status === 'online', secret, WAIT);
      await page.evaluate(`${MiBsrc}(${instrument})(${JSON.stringify(secret)})`);
    },
    ev: (fn, arg) => page.evaluate(fn, arg),
    wait: (fn, arg) => page.waitForFunction(fn, arg, WAIT),
  });
  // a leave-page question is noted and answered "stay", unless the test means to leave
  page.on('dialog', (d) => {
    p.dialogs.push(d.type());
    (p.leave ? d.accept() : d.dismiss()).catch(() => {});
  });
  await p.load();
  return p;
}

/** Ann and Bob in a chat of their own, each seeing the other online. */
async function pair(opts = {}) {
  const secret = 'XferTestChatSecret_' + String(++chatNo).padStart(5, '0');
  const ann = await person('Ann', 'annAAAA' + chatNo, secret, opts.ann);
  const bob = await person('Bob', 'bobBBBB' + chatNo, secret, opts.bob);
  for (const [p, q] of [[ann, bob], [bob, ann]]) await p.wait((i) => window.room.members.get(i)?.online, q.id);
  return [ann, bob];
}

/** Ann sends a file of `size` bytes; gives the message id, the file id and (for random bytes) its hash. */
async function sendFile(p, size, { random = false, name = 'big.bin' } = {}) {
  return p.ev(
    async ([size, random, name]) => {
      const blob = await window.mkBlob(size, random);
      const m = await window.vqHooks.sendBlob(window.room, blob, name);
      return { mid: m.mid, fid: m.att.p2p, hash: random ? await window.sha(blob) : '' };
    },
    [size, random, name],
  );
}

const arrived = (p, mid) => p.wait((id) => !!window.m(id), mid);
const att = (p, mid) => p.ev((id) => window.att(id), mid);
// on a time-out, says where the file got stuck instead of only that it did
const waitFile = (p, mid, test, arg, wanted) =>
  p.wait(test, [mid, arg]).catch(async (e) => {
    const a = await p.ev((id) => window.att(id), mid).catch(() => null);
    throw new Error(`${p.name}: wanted ${wanted}, the file is ${JSON.stringify(a && { state: a.state, err: a.err, got: a.got })}: ${e.message}`);
  });
const stateIs = (p, mid, states) => waitFile(p, mid, ([id, s]) => s.includes(window.att(id)?.state), states, states.join('/'));
const gotBytes = (p, mid) => waitFile(p, mid, ([id]) => window.att(id)?.got > 0, null, 'bytes');
const fxGet = (p, mid, toDisk = false) => p.ev(([id, d]) => window.vqHooks.fxGet(window.room, window.m(id), d), [mid, toDisk]);
const cancel = (p, mid) => p.ev((id) => window.vqXfer.fxCancel(window.m(id)), mid);
const gets = (p, fid) => p.ev((f) => window.sentFx.filter((o) => o.k === 'get' && o.fid === f).length, fid);

/** Waits (in real time) for something the test process itself sees. */
async function until(cond, what) {
  const end = Date.now() + WAIT.timeout;
  while (!cond()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** Fails unless the fetch of mid ends back in "ready" with exactly this error. */
async function endsWith(p, mid, err) {
  await p.wait(([id, e]) => window.att(id)?.state === 'ready' && window.att(id).err !== '' && !window.vqXfer.xfers.size, [mid, err]);
  assert.equal((await att(p, mid)).err, err);
}

// ---------------------------------------------------------------- tests

test('a 50 MB file arrives byte-identical with progress on both sides, survives junk signals, and is still there after a reload', async () => {
  const [ann, bob] = await pair();
  for (const p of [ann, bob]) await p.ev(() => window.vqHooks.openChat(window.room));
  // Bob's progress lines as the card shows them
  await bob.ev(() => {
    window.lines = [];
    new MutationObserver(() => {
      const t = document.querySelector('.att-pending .file-sub')?.textContent;
      if (t && t !== window.lines.at(-1)) window.lines.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const file = await sendFile(ann, 50e6, { random: true });
  await arrived(bob, file.mid);
  // fetched by itself; while it runs, junk from Ann and from strangers changes nothing
  await gotBytes(bob, file.mid);
  await bob.ev(([ann]) => {
    const x = [...window.vqXfer.xfers.values()][0];
    const me = window.me.id;
    const pick = (l) => l[Math.floor(Math.random() * l.length)];
    for (let i = 0; i < 300; i++) {
      window.vqXfer.fxSignal(window.room, {
        t: 'fx', k: pick(['offer', 'answer', 'ice', 'get', 'nonsense', 7]), sid: pick([x.sid, x.sid, 'other', '']),
        from: pick([ann, 'stranger', me]), to: pick([me, me, 'someone']), fid: pick(['x', {}]),
        sdp: pick([null, 'v=0', { type: 'offer', sdp: 'garbage' }, { type: 'answer', sdp: 'v=0\r\n' }, { type: 'offer', sdp: 'x'.repeat(90000) }]),
        cand: pick([null, 'c', { candidate: 'candidate:0 1 UDP 1 203.0.113.9 9 typ host', sdpMid: '0', sdpMLineIndex: 0 }, { candidate: 5 }, { candidate: 'junk', sdpMLineIndex: 'x' }]),
      });
    }
    for (const junk of [null, 5, 'fx', [], { t: 'fx' }, { sid: x.sid }, { from: ann }]) window.vqXfer.fxSignal(window.room, junk);
  }, ann.id);
  await stateIs(bob, file.mid, ['done', 'ready']);
  const got = await att(bob, file.mid);
  assert.deepEqual([got.state, got.err, got.blob], ['done', '', 50e6]);
  assert.equal(await bob.ev((id) => window.sha(window.m(id).att.blob), file.mid), file.hash);
  // the sender's line, in the open chat
  await ann.wait(([id, b]) => window.att(id).tx[b] === 'delivered ✓', [file.mid, bob.id]);
  assert.equal(await ann.ev(() => document.querySelector('.att-tx')?.textContent), 'Bob delivered ✓');
  const lines = await bob.ev(() => window.lines);
  const connecting = lines.indexOf('Connecting to sender…');
  const progress = lines.findIndex((l) => /^\d{1,3}% · [\d.]+ [KM]B \/ 47\.7 MB/.test(l));
  assert.ok(connecting >= 0 && progress > connecting, lines.join(' | '));
  assert.equal(await bob.ev(() => window.vqXfer.sending()), false);

  // kept: after a reload the file comes back from the file store
  await bob.wait((id) => window.vq.idb.get(window.S + '|' + id).then((r) => r?.blob?.size === 50e6), file.mid);
  await bob.page.reload();
  await bob.load();
  await stateIs(bob, file.mid, ['done']);
  assert.equal(await bob.ev((id) => window.sha(window.m(id).att.blob), file.mid), file.hash);
  assert.equal(await gets(bob, file.fid), 0, 'a kept file is not fetched again');
  await ann.close();
  await bob.close();
});

test('saving straight to a file: the picked file gets the bytes; a closed picker does nothing; a failing one falls back to memory', async () => {
  const [ann, bob] = await pair();
  const cases = [
    { picker: 'file', state: 'saved', toast: 'Saved disk.bin' },
    { picker: 'abort', state: 'ready', toast: null },
    { picker: 'broken', state: 'done', toast: null },
  ];
  for (const c of cases) {
    // over the automatic limit, so only the user's tap fetches it
    const file = await sendFile(ann, AUTO_GET + 1, { name: 'disk.bin' });
    await arrived(bob, file.mid);
    // the browser's picker answers as the user would: a file in the origin's own storage, closed, or broken
    await bob.ev((how) => {
      window.showSaveFilePicker = async (opts) => {
        window.suggested = opts && opts.suggestedName;
        if (how === 'abort') throw new DOMException('closed', 'AbortError');
        if (how === 'broken') throw new DOMException('no', 'SecurityError');
        const root = await navigator.storage.getDirectory();
        return root.getFileHandle('picked.bin', { create: true });
      };
    }, c.picker);
    await fxGet(bob, file.mid, true);
    if (c.state === 'ready') {
      assert.deepEqual(await att(bob, file.mid).then((a) => [a.state, a.err]), ['ready', '']);
      assert.equal(await gets(bob, file.fid), 0, c.picker);
      continue;
    }
    await stateIs(bob, file.mid, [c.state]);
    const a = await att(bob, file.mid);
    assert.equal(a.err, '', c.picker);
    assert.equal(await bob.ev(() => window.suggested), 'disk.bin');
    if (c.picker === 'file') {
      assert.equal(a.saved, true);
      assert.equal(a.blob, -1, 'nothing held in memory');
      const [onDisk, sent] = await Promise.all([
        bob.ev(async () => {
          const f = await (await (await navigator.storage.getDirectory()).getFileHandle('picked.bin')).getFile();
          return [f.size, await window.sha(f)];
        }),
        ann.ev((id) => window.sha(window.m(id).att.blob), file.mid),
      ]);
      assert.deepEqual(onDisk, [AUTO_GET + 1, sent]);
      await bob.wait((t) => window.__toasts.includes(t), c.toast);
    } else {
      assert.equal(a.blob, AUTO_GET + 1);
    }
  }
  await ann.close();
  await bob.close();
});

test('up to 100 MiB a file is fetched by itself; one byte more waits for the user; a cancel stops both sides', async () => {
  const [ann, bob] = await pair();
  // the bigger one first: its fetch would start before the other's
  const over = await sendFile(ann, AUTO_GET + 1);
  const limit = await sendFile(ann, AUTO_GET);
  await arrived(bob, over.mid);
  await stateIs(bob, limit.mid, ['getting']);
  assert.equal(await gets(bob, limit.fid), 1);
  assert.equal((await att(bob, over.mid)).state, 'ready');
  assert.equal(await gets(bob, over.fid), 0, 'no request for the bigger file');

  // the receiver cancels: back to "ready" with "Cancelled", the sender notes "stopped"
  await cancel(bob, limit.mid);
  assert.deepEqual(await att(bob, limit.mid).then((a) => [a.state, a.err]), ['ready', TEXT.cancelled]);
  await ann.wait(([id, b]) => window.att(id).tx[b] === 'stopped', [limit.mid, bob.id]);
  assert.equal(await ann.ev(() => window.vqXfer.xfers.size), 0);

  // the user's tap fetches the bigger one; a second tap while it runs does nothing
  await fxGet(bob, over.mid);
  await fxGet(bob, over.mid);
  await stateIs(bob, over.mid, ['getting']);
  assert.equal(await gets(bob, over.fid), 1);
  await gotBytes(bob, over.mid);
  await cancel(bob, over.mid);
  await ann.wait(([id, b]) => window.att(id).tx[b] === 'stopped', [over.mid, bob.id]);
  // and "Download" after a cancel starts again
  await fxGet(bob, over.mid);
  await stateIs(bob, over.mid, ['done']);
  assert.equal(await gets(bob, over.fid), 2);
  assert.deepEqual(await ann.ev(() => window.__toasts), []);

  // refused with a word, and nothing asked: a browser without peer connections, a chat not connected
  const refusals = [
    ['no WebRTC', 'This browser cannot receive big files'],
    ['offline', 'Not connected yet. Try again in a moment.'],
  ];
  for (const [what, text] of refusals) {
    await bob.ev(async ([id, what]) => {
      const keep = window.RTCPeerConnection;
      if (what === 'no WebRTC') window.RTCPeerConnection = undefined;
      else window.room.teardown();
      await window.vqHooks.fxGet(window.room, window.m(id));
      if (what === 'no WebRTC') window.RTCPeerConnection = keep;
      else window.room.connect();
    }, [limit.mid, what]);
    await bob.wait((t) => window.__toasts.includes(t), text);
    assert.equal((await att(bob, limit.mid)).state, 'ready', what);
  }
  assert.equal(await gets(bob, limit.fid), 1, 'no request while refused');
  await ann.close();
  await bob.close();
});

test('the sender goes away mid-transfer (reload, delete): the fetch ends, and a new try says the file is gone', async () => {
  const [ann, bob] = await pair();
  const cases = [
    // a file over the keeping limit cannot be offered again after a reload
    { how: 'reloads', size: 600 * MiB, first: TEXT.cutShort, stopSent: true },
    { how: 'deletes it', size: 150 * MiB, first: TEXT.senderStopped, stopSent: false },
  ];
  for (const c of cases) {
    const file = await sendFile(ann, c.size);
    await arrived(bob, file.mid);
    await fxGet(bob, file.mid);
    await gotBytes(bob, file.mid);
    if (c.how === 'reloads') {
      ann.leave = true;
      await ann.page.reload();
      await ann.load();
      await ann.wait((id) => window.att(id)?.state === 'gone', file.mid);
    } else {
      await ann.ev((id) => window.room.deleteMsg(id, false), file.mid);
    }
    await endsWith(bob, file.mid, c.first);
    const told = await bob.ev((f) => {
      const sid = window.sentFx.find((o) => o.k === 'get' && o.fid === f).sid;
      return window.sentFx.some((o) => o.k === 'stop' && o.sid === sid);
    }, file.fid);
    assert.equal(told, c.stopSent, 'the receiver tells the sender to stop unless the sender ended it');
    await fxGet(bob, file.mid);
    await endsWith(bob, file.mid, TEXT.gone);
  }
  await ann.close();
  await bob.close();
});

test('a stalled sender is noticed after 35 s without a sign of life (fake clock), and a live one is not', async () => {
  const cases = [
    { when: 'after the first bytes', err: TEXT.stalled },
    { when: 'before answering', err: TEXT.noAnswer },
    { when: 'never: the sender keeps sending', err: '' },
  ];
  for (const c of cases) {
    const [ann, bob] = await pair({ bob: { clock: true } });
    // the sender's page hangs: its script stops where it is (what is already in the channel still lands)
    const cdp = await ann.context.newCDPSession(ann.page);
    await cdp.send('Debugger.enable');
    const hang = () => cdp.send('Debugger.pause');
    const file = await sendFile(ann, 600 * MiB);
    await arrived(bob, file.mid);
    if (c.err === TEXT.noAnswer) await hang();
    await fxGet(bob, file.mid);
    if (c.err !== TEXT.noAnswer) await gotBytes(bob, file.mid);
    if (c.err === TEXT.stalled) await hang();
    // Bob's clock moves a second at a time; a live sender gets bytes through within every one
    let steps = 0;
    for (; steps < 40 || (c.err && steps < 400); steps++) {
      const now = await att(bob, file.mid);
      if (now.state !== 'getting') break;
      await bob.page.clock.fastForward(1000);
      if (!c.err) await bob.wait(([id, n]) => window.att(id).got > n || window.att(id).state !== 'getting', [file.mid, now.got]);
    }
    if (c.err) {
      await endsWith(bob, file.mid, c.err);
      assert.ok(steps >= 35, c.when + ': not before 35 s (' + steps + ')');
    } else {
      assert.deepEqual(await att(bob, file.mid).then((a) => [a.state, a.err]), ['getting', ''], 'alive after 40 s of steps');
      await cancel(bob, file.mid);
    }
    await cdp.send('Debugger.resume').catch(() => {});
    await cdp.detach();
    await ann.close();
    await bob.close();
  }
});

test('a second "get" with the same id is ignored; the sender speaks the channel protocol to a hand-made receiver', async () => {
  const [ann, bob] = await pair();
  const file = await sendFile(ann, 3 * MiB + 5, { random: true });
  // a receiver made by hand inside Ann's page, signalled through her fxSignal; it speaks for a
  // member of its own, so Bob's own fetch of the same file cannot cross it
  const ghost = 'ghostGG1';
  const seen = await ann.ev(async ([fid, bob, mid]) => {
    const me = window.me.id;
    const sid = 'handmadeSid1';
    const pc = new RTCPeerConnection({ iceServers: [] });
    const signal = (k, extra) => window.vqXfer.fxSignal(window.room, { t: 'fx', k, sid, from: bob, to: me, ...extra });
    const log = { texts: [], pieces: 0, maxPiece: 0, bytes: [], label: '', ordered: null };
    const done = new Promise((resolve) => {
      pc.ondatachannel = ({ channel }) => {
        log.label = channel.label;
        log.ordered = channel.ordered;
        channel.binaryType = 'arraybuffer';
        channel.onmessage = ({ data }) => {
          if (typeof data === 'string') {
            log.texts.push(data);
            if (data === 'end') {
              channel.send('done');
              resolve();
            }
            return;
          }
          log.pieces++;
          log.maxPiece = Math.max(log.maxPiece, data.byteLength);
          log.bytes.push(data);
        };
      };
    });
    pc.onicecandidate = (e) => e.candidate && signal('ice', { cand: e.candidate.toJSON() });
    window.fxTap = (o) => {
      if (o.to !== bob || o.sid !== sid) return false;
      if (o.k === 'offer') {
        pc.setRemoteDescription(o.sdp)
          .then(() => pc.createAnswer())
          .then((a) => pc.setLocalDescription(a))
          .then(() => signal('answer', { sdp: { type: 'answer', sdp: pc.localDescription.sdp } }));
      } else if (o.k === 'ice') pc.addIceCandidate(o.cand).catch(() => {});
      return true;
    };
    signal('get', { fid });
    signal('get', { fid });
    const copies = [...window.vqXfer.xfers.values()].filter((x) => x.sid === sid).length;
    await done;
    signal('get', { fid });
    const offers = window.sentFx.filter((o) => o.sid === sid && o.k === 'offer').length;
    const blob = new Blob(log.bytes);
    return { ...log, bytes: blob.size, same: (await window.sha(blob)) === (await window.sha(window.m(mid).att.blob)), copies, offers };
  }, [file.fid, ghost, file.mid]);
  assert.equal(seen.copies, 1);
  assert.equal(seen.offers, 1, 'one offer for one id, however often it is asked');
  assert.deepEqual([seen.label, seen.ordered], ['file', true]);
  assert.deepEqual(seen.texts, [JSON.stringify({ size: 3 * MiB + 5 }), 'end']);
  assert.equal(seen.maxPiece, 65536);
  assert.equal(seen.pieces, 49);
  assert.equal(seen.bytes, 3 * MiB + 5);
  assert.equal(seen.same, true);
  await ann.wait(([id, b]) => window.att(id).tx[b] === 'delivered ✓', [file.mid, ghost]);
  await ann.close();
  await bob.close();
});

test('a hand-made sender that misbehaves: every way it can fail ends in its own text, and an honest one delivers', async () => {
  const [ann, bob] = await pair();
  const SIZE = 200000;
  const cases = [
    { act: 'more', err: TEXT.wrongSize },
    { act: 'fewer', err: TEXT.incomplete },
    { act: 'gone', err: TEXT.gone },
    { act: 'stop', err: TEXT.senderStopped },
    { act: 'close', err: TEXT.cutShort },
    { act: 'badOffer', err: TEXT.noConnect },
    { act: 'honest', err: '' },
  ];
  // a sender made by hand inside Bob's page: a member that exists only there
  await bob.ev(([size]) => {
    const me = window.me.id;
    const evil = 'evilEVIL';
    window.evil = { runs: {}, done: 0 };
    const signal = (k, sid, extra) => window.vqXfer.fxSignal(window.room, { t: 'fx', k, sid, from: evil, to: me, ...extra });
    const bytes = (n) => {
      const b = new Uint8Array(n);
      for (let at = 0; at < n; at += 65536) crypto.getRandomValues(b.subarray(at, at + 65536));
      return b;
    };
    window.fxTap = (o) => {
      if (o.to !== evil) return false;
      const act = window.evil.next;
      if (o.k === 'get') {
        if (act === 'gone') return signal('gone', o.sid), true;
        if (act === 'badOffer') return signal('offer', o.sid, { sdp: { type: 'offer', sdp: 'v=0\r\nnot really\r\n' } }), true;
        const pc = new RTCPeerConnection({ iceServers: [] });
        window.evil.runs[o.sid] = pc;
        pc.onicecandidate = (e) => e.candidate && signal('ice', o.sid, { cand: e.candidate.toJSON() });
        const dc = pc.createDataChannel('file', { ordered: true });
        dc.onopen = () => {
          dc.send(JSON.stringify({ size }));
          const n = act === 'more' ? size + 10 : act === 'fewer' ? size - 1 : act === 'honest' ? size : 70000;
          const all = bytes(n);
          window.evil.sentHash = window.sha(new Blob([all]));
          for (let at = 0; at < n; at += 65536) dc.send(all.subarray(at, Math.min(n, at + 65536)));
          if (act === 'stop') signal('stop', o.sid);
          else if (act === 'close') dc.close();
          else dc.send('end');
        };
        dc.onmessage = (e) => e.data === 'done' && window.evil.done++;
        pc.createOffer()
          .then((d) => pc.setLocalDescription(d))
          .then(() => signal('offer', o.sid, { sdp: { type: 'offer', sdp: pc.localDescription.sdp } }));
      } else if (o.k === 'answer') window.evil.runs[o.sid]?.setRemoteDescription(o.sdp);
      else if (o.k === 'ice') window.evil.runs[o.sid]?.addIceCandidate(o.cand).catch(() => {});
      return true;
    };
  }, [SIZE]);
  for (const c of cases) {
    // the message arrives as any received message does, and is fetched by itself
    const mid = await bob.ev(([act, size]) => {
      window.evil.next = act;
      const mid = 'evil' + act;
      window.room.handle({
        t: 'msg', mid, from: 'evilEVIL', name: 'Eve', color: '#e17076', ts: Date.now(), text: '',
        att: { kind: 'file', name: act + '.bin', mime: 'application/octet-stream', size, dur: 0, p2p: 'fid' + act },
      });
      return mid;
    }, [c.act, SIZE]);
    if (c.err) {
      await endsWith(bob, mid, c.err);
      assert.equal((await att(bob, mid)).blob, -1, c.act + ': no bytes kept');
      continue;
    }
    await stateIs(bob, mid, ['done']);
    assert.equal(await bob.ev((id) => window.evil.sentHash.then(async (h) => h === (await window.sha(window.m(id).att.blob))), mid), true);
    await bob.wait(() => window.evil.done === 1);
  }
  // every failure told the sender to stop, except the ones the sender ended itself
  const stops = await bob.ev(() => window.sentFx.filter((o) => o.k === 'stop').length);
  assert.equal(stops, 4, 'more, fewer, close and bad offer');
  await ann.close();
  await bob.close();
});

test('leaving the page asks first while a transfer is sending or receiving, and not when nothing runs', async () => {
  const [ann, bob] = await pair();
  const file = await sendFile(ann, 600 * MiB);
  await arrived(bob, file.mid);
  await fxGet(bob, file.mid);
  await gotBytes(bob, file.mid);
  for (const p of [ann, bob]) {
    assert.equal(await p.ev(() => window.vqXfer.sending()), true, p.name);
    // the browser only asks pages the user has touched
    await p.page.mouse.click(640, 400);
    await p.page.close({ runBeforeUnload: true });
    await until(() => p.dialogs.length, p.name + "'s question");
    assert.deepEqual(p.dialogs, ['beforeunload'], p.name + ' was asked');
    assert.equal(p.page.isClosed(), false);
  }
  await cancel(bob, file.mid);
  await ann.wait(([id, b]) => window.att(id).tx[b] === 'stopped', [file.mid, bob.id]);
  for (const p of [ann, bob]) {
    assert.equal(await p.ev(() => window.vqXfer.sending()), false);
    const closed = new Promise((r) => p.page.once('close', r));
    await p.page.close({ runBeforeUnload: true });
    await closed;
    assert.deepEqual(p.dialogs, ['beforeunload'], p.name + ' was not asked again');
  }
  await ann.close();
  await bob.close();
});

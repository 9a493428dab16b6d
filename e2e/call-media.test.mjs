// Call quality and media access in real headless Chromium with its fake camera and microphone:
// capture, the permission popup for each permission state, the Opus tuning accepted by a real
// negotiation, sender limits on a real connection pair, live quality changes on the running
// devices, the quality panel and the read-out from real statistics.
// The call-quality modules are bundled on their own with a small entry that exposes them, and
// served from 127.0.0.1 (a secure context) with the page's style sheets.

import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildSync } from 'esbuild';
import { fixtures, launchChromium, FAKE_MEDIA, root } from './fixtures.mjs';

const ENTRY = `
import * as quality from './quality.js';
import { tuneSdp } from './sdp-tune.js';
import { tuneSenders } from './senders.js';
import * as media from './media.js';
import { setQ, applyQuality } from './quality-live.js';
import * as ui from './quality-ui.js';
import { startStats, stopStats } from './call-stats.js';
import { cs, newCall, camTrack, micTrack } from './state.js';
import { screen } from './api.js';
import { hooks } from '../core/hooks.js';

// what the call screen was asked to draw
window.drawn = { signal: [], readout: [] };
screen.setSignal = (c, level, relay) => window.drawn.signal.push({ level, relay });
screen.setReadout = (c, lines) => window.drawn.readout.push(lines);
screen.root = () => document.getElementById('callroot');

/** Two connections on loopback, negotiated with tuned descriptions; pc1 sends the stream. */
async function pair(stream) {
  const pc1 = new RTCPeerConnection();
  const pc2 = new RTCPeerConnection();
  pc1.onicecandidate = (e) => e.candidate && pc2.addIceCandidate(e.candidate);
  pc2.onicecandidate = (e) => e.candidate && pc1.addIceCandidate(e.candidate);
  for (const t of stream.getTracks()) pc1.addTrack(t, stream);
  // pc2 sends a tone back so pc1 has incoming sound to measure (not a second microphone,
  // which would share the device with the call's own)
  const ac = new AudioContext();
  const osc = ac.createOscillator();
  const dest = ac.createMediaStreamDestination();
  osc.connect(dest);
  osc.start();
  pc2.addTrack(dest.stream.getAudioTracks()[0], dest.stream);
  const offer = await pc1.createOffer();
  await pc1.setLocalDescription({ type: 'offer', sdp: tuneSdp(offer.sdp) });
  await pc2.setRemoteDescription(pc1.localDescription);
  const answer = await pc2.createAnswer();
  await pc2.setLocalDescription({ type: 'answer', sdp: tuneSdp(answer.sdp) });
  await pc1.setRemoteDescription(pc2.localDescription);
  await new Promise((ok) => {
    const check = () => pc1.connectionState === 'connected' && ok();
    pc1.addEventListener('connectionstatechange', check);
    check();
  });
  return { pc1, pc2 };
}

/** A call record with one connected peer, made current. */
async function fakeCall(video) {
  const got = await media.getMedia(video, () => {});
  const c = newCall({}, 'cid', got, true, got.video);
  const { pc1, pc2 } = await pair(got.stream);
  c.peers.set('peer1', { id: 'peer1', name: 'Ana', pc: pc1, connected: true, far: pc2 });
  cs.call = c;
  return c;
}

/** Resolves once f() holds (checked every 30 ms). */
const until = (f) =>
  new Promise((ok) => {
    const t = setInterval(() => f() && (clearInterval(t), ok()), 30);
  });
/** The encoding of the call's first connection's sender of that kind. */
const enc = (c, kind) => {
  const s = c.peers.get('peer1').pc.getSenders().find((x) => x.track && x.track.kind === kind);
  return s ? s.getParameters().encodings[0] : {};
};

window.vqq = { until, enc, quality, tuneSdp, tuneSenders, media, setQ, applyQuality, ui, startStats, stopStats, cs, newCall, camTrack, micTrack, hooks, pair, fakeCall };
`;

const UA_DESKTOP =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36';

/** The call-quality modules on a page of their own, with the page's style sheets. */
function qualityPage() {
  const js = buildSync({
    stdin: { contents: ENTRY, resolveDir: join(root, 'page/src/calls'), loader: 'js' },
    bundle: true,
    format: 'iife',
    write: false,
  }).outputFiles[0].text;
  const css = readFileSync(join(root, 'page/style.css'), 'utf8') + readFileSync(join(root, 'page/src/calls/quality.css'), 'utf8');
  return (
    '<!doctype html><html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">' +
    `<style>${css}</style></head><body><div id="callroot" style="position:relative;flex:1"></div>` +
    `<script>${js.replace(/<\/script/gi, '<\\/script')}</script></body></html>`
  );
}
const PAGE = { html: qualityPage() };

// A camera that gives 1280 × 720 and nothing larger: Chromium's fake device playing a file.
const dir = mkdtempSync(join(tmpdir(), 'vq-call-media-'));
after(() => rmSync(dir, { recursive: true, force: true }));
const y4m = join(dir, 'cam720.y4m');
{
  const w = 1280;
  const hgt = 720;
  const frame = Buffer.concat([Buffer.from('FRAME\n'), Buffer.alloc(w * hgt, 120), Buffer.alloc((w * hgt) / 2, 128)]);
  writeFileSync(y4m, Buffer.concat([Buffer.from(`YUV4MPEG2 W${w} H${hgt} F30:1 Ip A1:1 C420jpeg\n`), frame, frame]));
}

// every getUserMedia call is recorded in window.gumCalls
function gumLog() {
  window.gumCalls = [];
  const md = navigator.mediaDevices;
  const real = md.getUserMedia.bind(md);
  md.getUserMedia = (c) => {
    window.gumCalls.push(JSON.parse(JSON.stringify(c)));
    return real(c);
  };
}

/** A fresh page of the suite's browser, the camera and microphone granted unless `grant` is false. */
const open = (fx, { grant = true, viewport = { width: 1280, height: 800 } } = {}) =>
  fx.person({ context: { viewport, userAgent: UA_DESKTOP }, permissions: grant ? ['microphone', 'camera'] : undefined, init: [[gumLog]] });

const modalText = (page) => page.evaluate(() => document.getElementById('modal')?.innerText || '');

describe('with the fake camera and microphone allowed', () => {
  const fx = fixtures({ pageOptions: PAGE, media: true });

  test('getMedia gives microphone and camera, or the microphone alone, without the popup', async () => {
    const { page } = await open(fx);
    const got = await page.evaluate(async () => {
      const out = [];
      for (const video of [true, false]) {
        const m = await vqq.media.getMedia(video, () => {});
        out.push({
          video: m.video,
          audio: m.stream.getAudioTracks().map((t) => t.readyState),
          cams: m.stream.getVideoTracks().map((t) => t.readyState),
        });
        for (const t of m.stream.getTracks()) t.stop();
      }
      return { out, modal: !!document.querySelector('#modal:not([hidden])') };
    });
    assert.deepEqual(got.out, [
      { video: true, audio: ['live'], cams: ['live'] },
      { video: false, audio: ['live'], cams: [] },
    ]);
    assert.equal(got.modal, false);
  });

  test('tuned descriptions pass a real negotiation and the far side sees stereo Opus', async () => {
    const { page } = await open(fx);
    const fmtp = await page.evaluate(async () => {
      const m = await vqq.media.getMedia(false, () => {});
      const { pc1, pc2 } = await vqq.pair(m.stream);
      const line = (d) => d.sdp.split('\r\n').find((l) => /^a=fmtp:\d+ .*useinbandfec/.test(l)) || '';
      const r = { remote: line(pc2.remoteDescription), local: line(pc1.localDescription) };
      pc1.close();
      pc2.close();
      return r;
    });
    for (const l of [fmtp.remote, fmtp.local]) {
      assert.match(l, /stereo=1/);
      assert.match(l, /maxaveragebitrate=510000/);
      assert.doesNotMatch(l, /(^|;| )ptime=/);
    }
  });

  test('tuneSenders: per-connection limits for 1, 3 and 8 peers on a real connection', async () => {
    const { page } = await open(fx);
    const got = await page.evaluate(async () => {
      vqq.setQ('res', '720');
      vqq.setQ('fps', 30);
      vqq.setQ('aud', 'hifi');
      const m = await vqq.media.getMedia(true, () => {});
      const { pc1, pc2 } = await vqq.pair(m.stream);
      const read = () => {
        const o = {};
        for (const s of pc1.getSenders()) {
          const p = s.getParameters();
          o[s.track.kind] = { ...p.encodings[0], degradationPreference: p.degradationPreference };
        }
        return o;
      };
      const res = {};
      for (const n of [1, 3, 8]) {
        await vqq.tuneSenders(pc1, n);
        res[n] = read();
      }
      pc1.close();
      pc2.close();
      // a closed connection: nothing to tune, no error
      res.closed = await vqq.tuneSenders(pc1, 2).then(() => 'resolved', (e) => 'threw ' + e);
      res.none = await vqq.tuneSenders(null, 2).then(() => 'resolved', (e) => 'threw ' + e);
      return res;
    });
    assert.equal(got[1].video.maxBitrate, 2500000);
    assert.equal(got[3].video.maxBitrate, 833333);
    assert.equal(got[8].video.maxBitrate, 416667);
    for (const n of [1, 3, 8]) {
      assert.equal(got[n].video.maxFramerate, 30);
      assert.equal(got[n].video.scaleResolutionDownBy, 1);
      assert.equal(got[n].video.degradationPreference, 'maintain-resolution');
      assert.deepEqual([got[n].audio.maxBitrate, got[n].audio.priority, got[n].audio.networkPriority], [160000, 'high', 'high']);
    }
    assert.equal(got.closed, 'resolved');
    assert.equal(got.none, 'resolved');
  });

  test('the choice is stored, and a stored choice outside the lists falls back', async () => {
    const { page } = await open(fx);
    await page.evaluate(() => {
      vqq.setQ('res', '1080');
      vqq.setQ('fps', 60);
      vqq.setQ('fps', 50); // not a choice: ignored
      vqq.setQ('aud', 'studio');
    });
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('vq.q'))), { res: '1080', fps: 60, aud: 'studio' });
    await page.evaluate(() => localStorage.setItem('vq.q', JSON.stringify({ res: '8k', fps: 60, aud: 'studio' })));
    await page.reload();
    assert.deepEqual(await page.evaluate(() => ({ ...vqq.quality.Q })), { res: 'auto', fps: 60, aud: 'studio' });
  });

  test('the quality panel: chips change the choice live, the note follows, Done closes', async () => {
    const { page } = await open(fx);
    await page.evaluate(() => vqq.ui.openQualityPanel(null));
    const panel = page.locator('#callroot .vq-qpanel');
    await assert.doesNotReject(panel.waitFor());
    assert.match(await panel.innerText(), /Call quality \(what you send\)/);
    await panel.getByRole('button', { name: '2160p 4K' }).click();
    await panel.getByRole('button', { name: 'Studio 4K · 256 kbps stereo' }).click();
    await panel.getByRole('button', { name: '24 fps' }).click();
    const note = await panel.locator('.vq-q-note').textContent();
    assert.equal(
      note,
      'Target: 2160p 4K · 24 fps · about 13.6 Mbps video, 256 kbps stereo audio. ' +
        '4K needs a 4K camera, a fast device and roughly 20 Mbps upload on both sides. The picture drops by itself if the network cannot carry it. ' +
        'Studio turns off echo cancellation and noise reduction: use headphones. ' +
        'Each person chooses what they send. Changes apply instantly.',
    );
    assert.equal(await panel.getByRole('button', { name: '2160p 4K' }).getAttribute('aria-pressed'), 'true');
    assert.equal(await panel.getByRole('button', { name: 'Auto' }).getAttribute('aria-pressed'), 'false');
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('vq.q'))), { res: '2160', fps: 24, aud: 'studio' });
    await panel.getByRole('button', { name: 'Done' }).click();
    assert.equal(await page.locator('.vq-qpanel').count(), 0);

    // without a call screen the panel is a dialog
    await page.evaluate(() => {
      document.getElementById('callroot').remove();
      vqq.ui.openQualityPanel(null);
    });
    assert.match(await modalText(page), /Call quality \(what you send\)[\s\S]*Video resolution[\s\S]*Frame rate[\s\S]*Audio quality/);
    await page.getByRole('button', { name: 'Done' }).click();
    assert.equal(await page.locator('#modal').isHidden(), true);
  });

  test('live change to studio audio reopens the microphone without voice processing, keeping it muted', async () => {
    const { page } = await open(fx);
    const got = await page.evaluate(async () => {
      const c = await vqq.fakeCall(false);
      const before = vqq.micTrack(c);
      before.enabled = false; // muted
      vqq.setQ('aud', 'studio');
      // the change is applied once the connection carries the studio bitrate
      await vqq.until(() => vqq.enc(c, 'audio').maxBitrate === 256000);
      const mic = vqq.micTrack(c);
      const sender = c.peers.get('peer1').pc.getSenders().find((s) => s.track && s.track.kind === 'audio');
      return {
        oldState: before.readyState,
        echo: mic.getSettings().echoCancellation,
        enabled: mic.enabled,
        hint: mic.contentHint,
        onSender: sender.track === mic,
        maxBitrate: sender.getParameters().encodings[0].maxBitrate,
        audioTracks: c.local.getAudioTracks().length,
      };
    });
    assert.deepEqual(got, { oldState: 'ended', echo: false, enabled: false, hint: 'music', onSender: true, maxBitrate: 256000, audioTracks: 1 });
  });

  test('noise cancellation off: the running microphone loses suppression and gain, keeps echo cancellation', async () => {
    const { page } = await open(fx);
    const got = await page.evaluate(async () => {
      const c = await vqq.fakeCall(false);
      const before = vqq.micTrack(c).getSettings();
      await vqq.quality.setNc(false);
      const mic = vqq.micTrack(c);
      const s = mic.getSettings();
      const sender = c.peers.get('peer1').pc.getSenders().find((x) => x.track && x.track.kind === 'audio');
      return {
        before: [before.noiseSuppression, before.autoGainControl],
        after: [s.noiseSuppression, s.autoGainControl, s.echoCancellation],
        stored: localStorage.getItem('vq.nc'),
        onSender: sender.track === mic,
        on: vqq.quality.ncOn(),
      };
    });
    assert.deepEqual(got, { before: [true, true], after: [false, false, true], stored: '0', onSender: true, on: false });
  });

  test('read-out and signal from real statistics; the dialog names the direct path', async () => {
    const { page } = await open(fx);
    await page.evaluate(async () => {
      const c = await vqq.fakeCall(true);
      vqq.startStats(c);
    });
    // a later reading has the upload rate and the outgoing picture
    await page.waitForFunction(() => drawn.readout.some((l) => l.some((x) => /^Sending /.test(x)) && l.some((x) => / Mbps up/.test(x))));
    const got = await page.evaluate(() => {
      const i = drawn.readout.findIndex((l) => l.some((x) => /^Sending /.test(x)) && l.some((x) => / Mbps up/.test(x)));
      return { signal: drawn.signal[i], lines: drawn.readout[i], last: drawn.signal.at(-1), word: vqq.ui.levelWord(vqq.cs.call) };
    });
    // loopback: a path exists and it is direct (how good depends on the machine's load)
    assert.equal(got.signal.relay, false);
    assert.ok(got.signal.level >= 1, 'level ' + got.signal.level);
    assert.equal(got.word, ['Connecting', 'Weak', 'Fair', 'Good', 'Excellent'][got.last.level]);
    assert.match(got.lines.join('\n'), /^Sending \d+ × \d+ · \d+ fps/m);
    assert.match(got.lines.join('\n'), /^\d+\.\d Mbps up/m);
    assert.equal(got.lines.at(-1), 'HD voice audio');

    await page.evaluate(() => vqq.ui.showQualityDialog(vqq.cs.call));
    const text = await modalText(page);
    assert.match(text, /Call quality/);
    assert.match(text, /Quality\s+(Weak|Fair|Good|Excellent)/);
    assert.match(text, /Connection\s+Direct, device to device/);
    assert.match(text, /Delay\s+\d+ ms/);
    assert.match(text, /Lost sound\s+\d+\.\d %/);
    assert.match(text, /Tip: /);

    const stopped = await page.evaluate(() => {
      const c = vqq.cs.call;
      vqq.stopStats(c);
      return c.stats;
    });
    assert.equal(stopped, null);
  });
});

describe('with a camera that gives 720 lines at most', () => {
  const fx = fixtures({ pageOptions: PAGE, media: true, args: [`--use-file-for-fake-video-capture=${y4m}`] });

  test('choosing 2160 reopens the camera once and swaps it into the sender; 480 does not reopen', async () => {
    const { page } = await open(fx);
    const got = await page.evaluate(async () => {
      const c = await vqq.fakeCall(true);
      const first = vqq.camTrack(c);
      const start = gumCalls.length;
      vqq.setQ('res', '2160');
      // applied once the connection carries the 4K target
      await vqq.until(() => vqq.enc(c, 'video').maxBitrate === 16000000);
      const reopened = gumCalls.slice(start).filter((g) => g.video);
      const cam = vqq.camTrack(c);
      const sender = c.peers.get('peer1').pc.getSenders().find((s) => s.track && s.track.kind === 'video');
      const afterUhd = gumCalls.length;
      const height = cam.getSettings().height;
      vqq.setQ('res', '480');
      await vqq.until(() => vqq.enc(c, 'video').maxBitrate === 1000000);
      return {
        reopened: reopened.map((g) => g.video.height),
        firstState: first.readyState,
        height,
        onSender: sender.track === cam,
        camTracks: c.local.getVideoTracks().length,
        extraAfter480: gumCalls.slice(afterUhd).filter((g) => g.video).length,
        stillSame: vqq.camTrack(c) === cam,
        height480: cam.getSettings().height,
      };
    });
    // the new camera gives 720 lines too: reopened once, not again and again
    assert.equal(got.reopened.length, 1, JSON.stringify(got));
    assert.deepEqual(got.reopened[0], { ideal: 2160 });
    assert.equal(got.firstState, 'ended');
    assert.equal(got.height, 720);
    assert.equal(got.onSender, true);
    assert.equal(got.camTracks, 1);
    assert.equal(got.extraAfter480, 0);
    assert.equal(got.stillSame, true);
    assert.equal(got.height480, 480);
  });
});

describe('without an answer to the permission question yet', () => {
  // fake devices, but no automatic "allow": permissions start as "prompt"
  const fx = fixtures({ pageOptions: PAGE, args: ['--use-fake-device-for-media-stream'] });

  test('prompt: the popup explains, "Allow & start" captures, primes and retries; the call takes the primed stream', async () => {
    const { context, page } = await open(fx, { grant: false });
    await page.evaluate(() => {
      window.retried = [];
      vqq.media.getMedia(true, (v) => retried.push(v)).then((m) => (window.first = m));
    });
    await page.locator('#modal .vq-perm').waitFor();
    const text = await modalText(page);
    assert.match(text, /Turn on camera and microphone/);
    assert.match(
      text,
      /HD video calls need your camera and microphone\. Tap “Allow & start”, then choose Allow when your browser asks\. It only listens during a call\./,
    );
    assert.match(text, /•\s*Microphone · not allowed yet/);
    assert.match(text, /•\s*Camera · not allowed yet/);
    for (const b of ['Not now', 'Audio only', 'Allow & start']) assert.equal(await page.getByRole('button', { name: b, exact: true }).count(), 1, b);
    assert.equal(await page.evaluate(() => window.first), null);

    await context.grantPermissions(['microphone', 'camera'], { origin: fx.base });
    const gumBefore = await page.evaluate(() => gumCalls.length);
    await page.getByRole('button', { name: 'Allow & start' }).click();
    await page.waitForFunction(() => retried.length === 1);
    assert.deepEqual(await page.evaluate(() => retried), [true]);
    assert.equal(await page.locator('#modal').isHidden(), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('vq.perm')), '1');
    const again = await page.evaluate(async () => {
      const n = gumCalls.length;
      const m = await vqq.media.getMedia(true, () => {});
      return { video: m.video, tracks: m.stream.getTracks().length, newCaptures: gumCalls.length - n };
    });
    assert.ok((await page.evaluate(() => gumCalls.length)) > gumBefore);
    assert.deepEqual(again, { video: true, tracks: 2, newCaptures: 0 });
  });

  test('"Audio only" retries with false; the first-run hint asks for the microphone alone', async () => {
    const { context, page } = await open(fx, { grant: false });
    await page.evaluate(() => {
      window.retried = [];
      vqq.media.getMedia(true, (v) => retried.push(v));
    });
    await page.locator('#modal .vq-perm').waitFor();
    await context.grantPermissions(['microphone'], { origin: fx.base });
    await page.getByRole('button', { name: 'Audio only' }).click();
    await page.waitForFunction(() => retried.length === 1);
    assert.deepEqual(await page.evaluate(() => retried), [false]);
    const m = await page.evaluate(async () => {
      const got = await vqq.media.getMedia(false, () => {});
      return { video: got.video, kinds: got.stream.getTracks().map((t) => t.kind) };
    });
    assert.deepEqual(m, { video: false, kinds: ['audio'] });

    await page.evaluate(() => vqq.hooks.permPopup(false));
    const text = await modalText(page);
    assert.match(text, /Turn on microphone/);
    assert.match(text, /HD calls need your microphone\. /);
    assert.doesNotMatch(text, /Camera/);
    assert.equal(await page.getByRole('button', { name: 'Audio only' }).count(), 0);
    assert.match(text, /✓\s*Microphone · allowed/);
    // without a call waiting, the microphone is not kept running
    await page.getByRole('button', { name: 'Allow & start' }).click();
    await page.locator('#modal').waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => vqq.media.hasPrimed()), false);
  });

  test('denied: the popup marks the microphone blocked and explains how to allow it; trying again shows it in red', async () => {
    const { context, page } = await open(fx, { grant: false });
    const cdp = await context.newCDPSession(page);
    const { targetInfo } = await cdp.send('Target.getTargetInfo');
    await cdp.send('Browser.setPermission', {
      permission: { name: 'microphone' },
      setting: 'denied',
      origin: fx.base,
      browserContextId: targetInfo.browserContextId,
    });
    const m = await page.evaluate(() => vqq.media.getMedia(false, () => (window.retried = true)));
    assert.equal(m, null);
    await page.locator('#modal .vq-perm').waitFor();
    const text = await modalText(page);
    assert.match(text, /Turn on microphone/);
    assert.match(text, /✗\s*Microphone · blocked/);
    assert.match(text, /The browser blocked the microphone for this page\. Click the lock or settings icon next to the address, set Microphone to Allow, then tap Try again\./);
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.waitForFunction(() => !document.querySelector('.vq-perm-wait') || document.querySelector('.vq-perm-wait').hidden);
    const problem = page.locator('.vq-perm-problem');
    assert.equal(await problem.isVisible(), true);
    assert.match(await problem.textContent(), /blocked the microphone/);
    const color = await problem.evaluate((el) => getComputedStyle(el).color);
    const danger = await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--danger)';
      document.body.append(probe);
      return getComputedStyle(probe).color;
    });
    assert.equal(color, danger);
    assert.equal(await page.evaluate(() => !!window.retried), false);
  });
});

describe('problem texts', () => {
  const fx = fixtures({ pageOptions: PAGE, media: true });

  test('each failure gets its text; the camera is named only when it was wanted', async () => {
    const { page } = await open(fx);
    const got = await page.evaluate(() => {
      const p = (name, video) => vqq.media.permProblem({ name }, video);
      return {
        nf: [p('NotFoundError', true), p('OverconstrainedError', false)],
        busy: p('NotReadableError', true) === p('AbortError', false) ? p('AbortError', false) : 'differs',
        other: p('TypeError', true),
        deniedAudio: p('NotAllowedError', false),
        deniedVideo: p('SecurityError', true),
        inApp: [
          vqq.media.inAppBrowser('Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148 Instagram 300.0', false),
          vqq.media.inAppBrowser('Mozilla/5.0 (Linux; Android 14; wv) AppleWebKit/537.36 Chrome/126.0 Mobile Safari/537.36 [FBAN/EMA;FBLC/en_US]', false),
          vqq.media.inAppBrowser('Mozilla/5.0 (Linux; Android 14; Pixel 8; wv) AppleWebKit/537.36 Version/4.0 Chrome/126.0 Mobile Safari/537.36', true),
          vqq.media.inAppBrowser('Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0 Safari/537.36 Edg/130.0', false),
        ],
      };
    });
    assert.deepEqual(got.nf, ['No camera or microphone was found on this device.', 'No microphone was found on this device.']);
    assert.equal(got.busy, 'The camera or microphone is being used by another app. Close other apps that use it (calls, recorders, other tabs), then tap Try again.');
    assert.equal(got.other, 'The camera or microphone could not start (TypeError). Tap Try again.');
    assert.doesNotMatch(got.deniedAudio, /camera/i);
    assert.match(got.deniedVideo, /camera and microphone/);
    assert.deepEqual(got.inApp, [true, true, false, false]);
  });

  test('an insecure page is told to open the https link, without capturing', async () => {
    const insecure = await launchChromium([...FAKE_MEDIA, '--host-resolver-rules=MAP insecure.vq.test 127.0.0.1']);
    try {
      const page = await insecure.newPage();
      await page.goto(fx.base.replace('127.0.0.1', 'insecure.vq.test'));
      assert.equal(await page.evaluate(() => window.isSecureContext), false);
      assert.equal(await page.evaluate(() => vqq.media.getMedia(true, () => {})), null);
      assert.match(
        await modalText(page),
        /This page is not on https, so the browser hides the camera and microphone\. Open the https link of this page\./,
      );
    } finally {
      await insecure.close();
    }
  });
});

// Call quality, the pure parts: the Opus tuning of session descriptions, the stored choice and
// its fallbacks, the video target, the capture constraints, the per-connection video limit,
// the signal levels and the live read-out from statistics figures.
import './helpers/page-in-node.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tuneSdp } from '../src/calls/sdp-tune.js';
import { readQ, videoKbps, videoConstraints, audioConstraints, audioHint, VRES, AQ } from '../src/calls/quality.js';
import { videoBpsPerPeer, senderLimits } from '../src/calls/senders.js';
import { signalLevel, resTag, readReport, readoutLines, combine, LEVEL_WORDS } from '../src/calls/call-stats.js';
import { targetNote } from '../src/calls/quality-ui.js';

const WANT =
  'stereo=1;sprop-stereo=1;useinbandfec=1;usedtx=0;cbr=0;maxaveragebitrate=510000;maxplaybackrate=48000;sprop-maxcapturerate=48000;minptime=10';

const HEAD = ['v=0', 'o=- 4611731400430051336 2 IN IP4 127.0.0.1', 's=-', 't=0 0', 'a=group:BUNDLE 0'];
const AUDIO_M = 'm=audio 9 UDP/TLS/RTP/SAVPF 111 63 0';
const sdpOf = (lines) => [...HEAD, ...lines, ''].join('\r\n');

/** The fmtp parameters of payload type pt as a map, or null. */
function fmtpOf(sdp, pt) {
  const line = sdp.split('\r\n').find((l) => l.startsWith(`a=fmtp:${pt} `));
  if (!line) return null;
  return new Map(line.slice(`a=fmtp:${pt} `.length).split(';').map((p) => (p.includes('=') ? p.split('=') : [p, null])));
}

test('tuneSdp: a table of descriptions', () => {
  const cases = [
    {
      name: 'no Opus: unchanged, byte for byte',
      sdp: sdpOf([AUDIO_M.replace('111 63 0', '0 8'), 'a=rtpmap:0 PCMU/8000', 'a=rtpmap:8 PCMA/8000']),
      check: (out, sdp) => assert.equal(out, sdp),
    },
    {
      name: 'Opus at another rate only: unchanged',
      sdp: sdpOf(['m=audio 9 UDP/TLS/RTP/SAVPF 101', 'a=rtpmap:101 opus/16000/1', 'a=fmtp:101 ptime=20']),
      check: (out, sdp) => assert.equal(out, sdp),
    },
    {
      name: "Chrome's own fmtp: kept, raised, no ptime",
      sdp: sdpOf([AUDIO_M, 'a=mid:0', 'a=rtpmap:111 opus/48000/2', 'a=rtcp-fb:111 transport-cc', 'a=fmtp:111 minptime=10;useinbandfec=1;ptime=20', 'a=rtpmap:63 red/48000/2']),
      check: (out) => {
        const p = fmtpOf(out, 111);
        assert.equal(p.has('ptime'), false);
        assert.equal(p.get('stereo'), '1');
        assert.equal(p.get('maxaveragebitrate'), '510000');
        assert.equal(p.get('usedtx'), '0');
        assert.equal(p.size, 9);
        // the line stays where it was
        const lines = out.split('\r\n');
        assert.equal(lines.indexOf('a=rtcp-fb:111 transport-cc') + 1, lines.findIndex((l) => l.startsWith('a=fmtp:111 ')));
      },
    },
    {
      name: 'no fmtp: inserted right after the rtpmap line',
      sdp: sdpOf([AUDIO_M, 'a=rtpmap:111 opus/48000/2', 'a=rtpmap:63 red/48000/2']),
      check: (out) => {
        const lines = out.split('\r\n');
        const at = lines.indexOf('a=rtpmap:111 opus/48000/2');
        assert.equal(lines[at + 1], 'a=fmtp:111 ' + WANT);
        assert.equal(lines.length, sdpOf([AUDIO_M, 'x', 'x', 'x']).split('\r\n').length);
      },
    },
    {
      name: 'a bare parameter is kept bare; a wanted one overrides the offered value',
      sdp: sdpOf([AUDIO_M, 'a=rtpmap:111 opus/48000/2', 'a=fmtp:111 x-google-foo;usedtx=1; stereo=0 ;ptime=40']),
      check: (out) => {
        const line = out.split('\r\n').find((l) => l.startsWith('a=fmtp:111 '));
        assert.equal(
          line,
          'a=fmtp:111 x-google-foo;usedtx=0;stereo=1;sprop-stereo=1;useinbandfec=1;cbr=0;' +
            'maxaveragebitrate=510000;maxplaybackrate=48000;sprop-maxcapturerate=48000;minptime=10',
        );
      },
    },
    {
      name: 'another payload type for Opus; other codecs untouched',
      sdp: sdpOf([AUDIO_M.replace('111', '109'), 'a=rtpmap:109 opus/48000/2', 'a=rtpmap:0 PCMU/8000', 'a=fmtp:0 ptime=20']),
      check: (out) => {
        assert.equal(fmtpOf(out, 109).get('sprop-stereo'), '1');
        assert.equal(fmtpOf(out, 0).get('ptime'), '20');
      },
    },
    {
      name: 'line feeds only: kept as line feeds',
      sdp: ['v=0', AUDIO_M, 'a=rtpmap:111 opus/48000/2', ''].join('\n'),
      check: (out) => {
        assert.equal(out.includes('\r'), false);
        assert.equal(out.split('\n')[3], 'a=fmtp:111 ' + WANT);
        assert.ok(out.endsWith('\n'));
      },
    },
  ];
  for (const c of cases) {
    const out = tuneSdp(c.sdp);
    try {
      c.check(out, c.sdp);
    } catch (e) {
      e.message = c.name + ': ' + e.message;
      throw e;
    }
  }
  // idempotent: tuning twice changes nothing more
  const once = tuneSdp(sdpOf([AUDIO_M, 'a=rtpmap:111 opus/48000/2', 'a=fmtp:111 minptime=10;useinbandfec=1']));
  assert.equal(tuneSdp(once), once);
  // not a description at all
  assert.equal(tuneSdp(undefined), undefined);
});

test('tuneSdp: every media section carrying the codec gets its parameters', () => {
  const sdp = sdpOf([AUDIO_M, 'a=mid:0', 'a=rtpmap:111 opus/48000/2', 'a=fmtp:111 minptime=10', 'm=video 9 UDP/TLS/RTP/SAVPF 96', 'a=rtpmap:96 VP8/90000', AUDIO_M, 'a=mid:2', 'a=rtpmap:111 opus/48000/2']);
  const out = tuneSdp(sdp).split('\r\n');
  const sorted = (l) => l.slice('a=fmtp:111 '.length).split(';').sort().join(';');
  const fmtps = out.filter((l) => l.startsWith('a=fmtp:111 '));
  assert.deepEqual(fmtps.map(sorted), [WANT, WANT].map((w) => w.split(';').sort().join(';')));
  // the second section had none: it comes right after its rtpmap line
  assert.equal(out[out.lastIndexOf('a=rtpmap:111 opus/48000/2') + 1], 'a=fmtp:111 ' + WANT);
  assert.equal(out.filter((l) => l.startsWith('a=fmtp:96')).length, 0);
});

test('readQ: a stored choice made whole, each unknown field back to its default', () => {
  const def = { res: 'auto', fps: 30, aud: 'hd' };
  const cases = [
    [null, def],
    [undefined, def],
    ['garbage', def],
    [42, def],
    [[], def],
    [{}, def],
    [{ res: '2160', fps: 60, aud: 'studio' }, { res: '2160', fps: 60, aud: 'studio' }],
    [{ res: '4320', fps: 60, aud: 'studio' }, { res: 'auto', fps: 60, aud: 'studio' }],
    [{ res: 1080, fps: 24, aud: 'voice' }, { res: 'auto', fps: 24, aud: 'voice' }],
    [{ res: '480', fps: 25, aud: 'hd' }, { res: '480', fps: 30, aud: 'hd' }],
    [{ res: '720', fps: '60', aud: 'HIFI' }, { res: '720', fps: 30, aud: 'hd' }],
    ['{"res":"1440","fps":15,"aud":"hifi"}', { res: '1440', fps: 15, aud: 'hifi' }],
  ];
  for (const [raw, want] of cases) assert.deepEqual(readQ(raw), want, JSON.stringify(raw));
});

test('videoKbps: the resolution target, more at 60 fps, less at 24 fps and below', () => {
  const cases = [
    ['auto', 30, 2500],
    ['auto', 60, 4000],
    ['480', 15, 850],
    ['480', 24, 850],
    ['720', 30, 2500],
    ['1080', 60, 8000],
    ['1440', 24, 7650],
    ['2160', 30, 16000],
    ['2160', 60, 25600],
  ];
  for (const [res, fps, want] of cases) assert.equal(videoKbps({ res, fps, aud: 'hd' }), want, `${res}@${fps}`);
});

test('capture constraints follow the choice', () => {
  const auto = videoConstraints('user', false, { res: 'auto', fps: 60, aud: 'hd' });
  assert.deepEqual(auto.width, { ideal: 1280, max: 1920 });
  assert.deepEqual(auto.height, { ideal: 720, max: 1080 });
  assert.equal(auto.frameRate.max, 30);
  assert.ok(auto.frameRate.ideal <= 30, 'no ideal above the cap');
  assert.deepEqual(auto.facingMode, { ideal: 'user' });

  const uhd = videoConstraints('environment', false, { res: '2160', fps: 24, aud: 'hd' });
  assert.deepEqual(uhd, { width: { ideal: 3840 }, height: { ideal: 2160 }, frameRate: { ideal: 24 }, facingMode: { ideal: 'environment' } });
  assert.equal('facingMode' in videoConstraints('environment', true, { res: '720', fps: 30, aud: 'hd' }), false);

  // noise cancellation is on by default (no stored switch in node)
  const studio = audioConstraints({ res: 'auto', fps: 30, aud: 'studio' });
  assert.deepEqual(
    [studio.echoCancellation, studio.noiseSuppression, studio.autoGainControl, studio.channelCount.ideal],
    [false, false, false, 2],
  );
  const voice = audioConstraints({ res: 'auto', fps: 30, aud: 'voice' });
  assert.deepEqual([voice.echoCancellation, voice.noiseSuppression, voice.autoGainControl, voice.channelCount.ideal], [true, true, true, 1]);
  assert.equal(audioConstraints({ res: 'auto', fps: 30, aud: 'hifi' }).channelCount.ideal, 2);
  assert.deepEqual([voice.sampleRate, voice.sampleSize], [{ ideal: 48000 }, { ideal: 16 }]);

  assert.equal(audioHint({ aud: 'studio' }), 'music');
  for (const a of AQ.filter((x) => x.id !== 'studio')) assert.equal(audioHint({ aud: a.id }), 'speech');
});

test('per-connection video limit: the target shared among 1 to 6 peers', () => {
  const cases = [
    [2500, 1, 2500000],
    [2500, 3, 833333],
    [2500, 8, 416667],
    [2500, 6, 416667],
    [16000, 0, 16000000],
    [16000, undefined, 16000000],
    [1000, 2.7, 500000],
  ];
  for (const [kbps, n, want] of cases) assert.equal(videoBpsPerPeer(kbps, n), want, `${kbps} kbps / ${n}`);

  const q = { res: '1080', fps: 60, aud: 'hifi' };
  assert.deepEqual(senderLimits('audio', 3, q).enc, { maxBitrate: 160000, priority: 'high', networkPriority: 'high' });
  const v = senderLimits('video', 3, q);
  assert.deepEqual(v.enc, { maxBitrate: Math.round(8000000 / 3), maxFramerate: 60, scaleResolutionDownBy: 1 });
  assert.equal(v.params.degradationPreference, 'maintain-resolution');
});

test('signal level: the worse of round trip and loss decides', () => {
  const cases = [
    [false, 0, 0, 0],
    [true, 0, 0, 4],
    [true, 0.18, 0.02, 4],
    [true, 0.181, 0, 3],
    [true, 0.05, 0.021, 3],
    [true, 0.35, 0.06, 3],
    [true, 0.351, 0, 2],
    [true, 0.02, 0.07, 2],
    [true, 0.6, 0.12, 2],
    [true, 0.61, 0, 1],
    [true, 0.02, 0.13, 1],
    [true, 0.2, 0.5, 1],
  ];
  for (const [pair, rtt, loss, want] of cases) assert.equal(signalLevel(pair, rtt, loss), want, `${pair} ${rtt} ${loss}`);
  assert.deepEqual(LEVEL_WORDS.slice(1), ['Weak', 'Fair', 'Good', 'Excellent']);
});

test('read-out lines from figures', () => {
  assert.deepEqual(
    readoutLines(
      { inVideo: { w: 3840, h: 2160, fps: 29.6 }, outVideo: { w: 1280, h: 720, fps: 30, limit: 'bandwidth' }, upMbps: 2.345 },
      AQ.find((a) => a.id === 'studio'),
    ),
    ['Receiving 3840 × 2160 · 30 fps 4K', 'Sending 1280 × 720 · 30 fps HD', '2.3 Mbps up (limited by network)', 'Studio 4K audio'],
  );
  assert.deepEqual(
    readoutLines({ inVideo: null, outVideo: { w: 640, h: 480, fps: 15, limit: 'cpu' }, upMbps: 0.04 }, AQ[1]),
    ['Sending 640 × 480 · 15 fps', '0.0 Mbps up (limited by device)', 'HD voice audio'],
  );
  assert.deepEqual(readoutLines({ inVideo: null, outVideo: null, upMbps: null }, AQ[0]), ['Voice audio']);
  assert.deepEqual(['', ' HD', ' Full HD', ' 2K', ' 4K'], [719, 720, 1080, 1440, 2160].map(resTag));
});

// Statistics shaped as Chromium reports them (only the fields read).
function report({ rtt = 0.05, relay = false, lost = 0, recv = 0, bytes = 0, inV = null, outV = null, viaTransport = true } = {}) {
  const list = [
    { id: 'L1', type: 'local-candidate', candidateType: relay ? 'relay' : 'host' },
    { id: 'R1', type: 'remote-candidate', candidateType: 'srflx' },
    { id: 'P0', type: 'candidate-pair', state: 'failed', nominated: false, localCandidateId: 'L1', remoteCandidateId: 'R1', currentRoundTripTime: 9 },
    { id: 'P1', type: 'candidate-pair', state: 'succeeded', nominated: true, localCandidateId: 'L1', remoteCandidateId: 'R1', currentRoundTripTime: rtt },
    { id: 'IA', type: 'inbound-rtp', kind: 'audio', packetsLost: lost, packetsReceived: recv },
    { id: 'OA', type: 'outbound-rtp', kind: 'audio', bytesSent: Math.round(bytes / 10) },
    { id: 'OV', type: 'outbound-rtp', kind: 'video', bytesSent: bytes - Math.round(bytes / 10), ...(outV || {}) },
  ];
  if (viaTransport) list.push({ id: 'T', type: 'transport', selectedCandidatePairId: 'P1' });
  if (inV) list.push({ id: 'IV', type: 'inbound-rtp', kind: 'video', ...inV });
  return new Map(list.map((s) => [s.id, s]));
}

test('statistics of several connections: worst round trip, any relay, loss and upload since the last reading', () => {
  const first = [report({ rtt: 0.04, lost: 0, recv: 100, bytes: 1000 }), report({ rtt: 0.1, relay: true, lost: 5, recv: 100, bytes: 2000, viaTransport: false })].map(readReport);
  assert.deepEqual(first[1].pair, { rtt: 0.1, relay: true });
  const r0 = combine(first, [null, null], 0);
  assert.equal(r0.upMbps, null, 'no upload rate without an earlier reading');
  assert.equal(r0.relay, true);
  assert.equal(r0.rtt, 0.1);

  const second = [
    report({ rtt: 0.4, lost: 10, recv: 190, bytes: 251000, inV: { frameWidth: 1920, frameHeight: 1080, framesPerSecond: 24 } }),
    report({ rtt: 0.1, relay: true, lost: 5, recv: 200, bytes: 252000, outV: { frameWidth: 1280, frameHeight: 720, framesPerSecond: 30, qualityLimitationReason: 'cpu' }, viaTransport: false }),
  ].map(readReport);
  const r = combine(second, first, 2);
  assert.equal(r.rtt, 0.4);
  assert.equal(r.loss, 10 / 200); // 10 lost, 190 arrived since the first reading
  assert.equal(r.level, 2);
  assert.equal(r.upMbps, (500000 * 8) / 2 / 1e6);
  assert.deepEqual(readoutLines(r, AQ[1]), [
    'Receiving 1920 × 1080 · 24 fps Full HD',
    'Sending 1280 × 720 · 30 fps HD',
    '2.0 Mbps up (limited by device)',
    'HD voice audio',
  ]);

  // no path at all: level 0
  assert.equal(combine([readReport(new Map())], [null], 0).level, 0);
});

test('quality panel note: the target, the warnings, who chooses', () => {
  const text = (q) => Object.values(targetNote(q)).join('');
  assert.equal(
    text({ res: 'auto', fps: 30, aud: 'hd' }),
    'Target: Auto · 30 fps · about 2.5 Mbps video, 96 kbps audio. Each person chooses what they send. Changes apply instantly.',
  );
  assert.equal(
    text({ res: '2160', fps: 60, aud: 'studio' }),
    'Target: 2160p 4K · 60 fps · about 25.6 Mbps video, 256 kbps stereo audio. ' +
      '4K needs a 4K camera, a fast device and roughly 20 Mbps upload on both sides. The picture drops by itself if the network cannot carry it. ' +
      'Studio turns off echo cancellation and noise reduction: use headphones. ' +
      'Each person chooses what they send. Changes apply instantly.',
  );
  assert.equal(VRES.length, 6);
});

// The camera's rules apart from the browser: which recording format is used, what the camera
// is asked for, what a failure says, how long a video may run and what the files are called.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  VIDEO_TYPES, VIDEO_BITS, CAM_MAX_SEC, REFUSED, UNAVAILABLE, pickVideoType, baseType, cameraConstraints, otherFacing, isMirrored,
  camErrorText, fileStamp, videoExt, camFileName, recorderOptions, timeUp,
} from '../src/camera/camera-rules.js';

const MP4_AVC = 'video/mp4;codecs=avc1.42E01E,mp4a.40.2';
const VP9 = 'video/webm;codecs=vp9,opus';
const VP8 = 'video/webm;codecs=vp8,opus';

test('the formats, best first', () => {
  assert.deepEqual(VIDEO_TYPES, [MP4_AVC, 'video/mp4', VP9, VP8, 'video/webm']);
  assert.ok(Object.isFrozen(VIDEO_TYPES));
});

test('format choice: the first the browser can record, else the default', () => {
  const cases = [
    { browser: 'records everything', can: () => true, want: MP4_AVC },
    { browser: 'MP4 without the codec list', can: (t) => t === 'video/mp4' || t.startsWith('video/webm'), want: 'video/mp4' },
    { browser: 'WebM with VP9 and VP8', can: (t) => t.startsWith('video/webm'), want: VP9 },
    { browser: 'WebM with VP8 only', can: (t) => t === VP8 || t === 'video/webm', want: VP8 },
    { browser: 'plain WebM only', can: (t) => t === 'video/webm', want: 'video/webm' },
    { browser: 'MP4 with codecs only', can: (t) => t === MP4_AVC, want: MP4_AVC },
    { browser: 'nothing named', can: () => false, want: '' },
    { browser: 'throws for MP4', can: (t) => { if (t.includes('mp4')) throw new Error('no'); return true; }, want: VP9 },
    { browser: 'throws for everything', can: () => { throw new TypeError('no'); }, want: '' },
    { browser: 'answers with truthy values', can: (t) => (t === VP8 ? 1 : 0), want: VP8 },
  ];
  for (const c of cases) assert.equal(pickVideoType(c.can), c.want, c.browser);
});

test('recorder settings: 4 Mbit/s, with the chosen format when there is one', () => {
  assert.equal(VIDEO_BITS, 4000000);
  assert.deepEqual(recorderOptions(VP9), { mimeType: VP9, videoBitsPerSecond: 4000000 });
  assert.deepEqual(recorderOptions(''), { videoBitsPerSecond: 4000000 });
});

test('the camera asked for: rear or front, ideally 1920 × 1080, no sound', () => {
  const cases = [
    ['environment', 'environment'],
    ['user', 'user'],
    [undefined, 'environment'],
    ['sideways', 'environment'],
  ];
  for (const [asked, facing] of cases) {
    assert.deepEqual(cameraConstraints(asked), {
      video: { facingMode: { ideal: facing }, width: { ideal: 1920 }, height: { ideal: 1080 } },
      audio: false,
    }, String(asked));
  }
  assert.equal(otherFacing('environment'), 'user');
  assert.equal(otherFacing('user'), 'environment');
  assert.equal(otherFacing(undefined), 'user');
});

test('mirroring: the front camera, as the camera reports it or else as asked', () => {
  const cases = [
    ['environment', '', false],
    ['user', '', true],
    ['environment', 'user', true],
    ['user', 'environment', false],
    ['user', 'left', true],
    ['environment', undefined, false],
  ];
  for (const [asked, reported, want] of cases) assert.equal(isMirrored(asked, reported), want, `${asked}/${reported}`);
});

test('failure texts: a refusal asks for permission, anything else says the camera is not there', () => {
  const err = (name) => Object.assign(new Error('x'), { name });
  const cases = [
    [err('NotAllowedError'), REFUSED],
    [err('PermissionDeniedError'), REFUSED],
    [err('NotFoundError'), UNAVAILABLE],
    [err('NotReadableError'), UNAVAILABLE],
    [err('OverconstrainedError'), UNAVAILABLE],
    [err('AbortError'), UNAVAILABLE],
    [err('SecurityError'), UNAVAILABLE],
    [new TypeError('bad'), UNAVAILABLE],
    [null, UNAVAILABLE],
    [undefined, UNAVAILABLE],
    ['NotAllowedError', UNAVAILABLE],
  ];
  for (const [e, want] of cases) assert.equal(camErrorText(e), want, String(e && e.name));
  assert.equal(REFUSED, 'Allow the camera for Velquin, then try again');
  assert.equal(UNAVAILABLE, 'Camera not available');
});

test('file names: IMG_/VID_, the local date and time zero-padded, and the extension of the type', () => {
  const cases = [
    { kind: 'photo', type: 'image/jpeg', at: new Date(2024, 0, 2, 3, 4, 5), want: 'IMG_20240102_030405.jpg' },
    { kind: 'photo', type: '', at: new Date(1999, 11, 31, 23, 59, 59), want: 'IMG_19991231_235959.jpg' },
    { kind: 'video', type: 'video/mp4', at: new Date(2025, 6, 14, 9, 0, 0), want: 'VID_20250714_090000.mp4' },
    { kind: 'video', type: 'video/mp4;codecs=avc1', at: new Date(2025, 6, 14, 9, 0, 0), want: 'VID_20250714_090000.mp4' },
    { kind: 'video', type: 'VIDEO/MP4', at: new Date(2025, 6, 14, 9, 0, 0), want: 'VID_20250714_090000.mp4' },
    { kind: 'video', type: 'video/webm;codecs=vp8,opus', at: new Date(2030, 10, 30, 12, 30, 7), want: 'VID_20301130_123007.webm' },
    { kind: 'video', type: 'video/x-matroska;codecs=avc1', at: new Date(2030, 10, 30, 12, 30, 7), want: 'VID_20301130_123007.webm' },
    { kind: 'video', type: '', at: new Date(2030, 10, 30, 0, 0, 0), want: 'VID_20301130_000000.webm' },
  ];
  for (const c of cases) assert.equal(camFileName(c.kind, c.type, c.at), c.want, c.want);
  // a time in milliseconds names the same local moment as its Date
  const ms = new Date(2026, 1, 28, 18, 5, 9).getTime();
  assert.equal(fileStamp(ms), '20260228_180509');
  assert.equal(videoExt('video/mp4'), 'mp4');
  assert.equal(videoExt('video/webm'), 'webm');
  assert.equal(baseType(' Video/WebM ; codecs=vp9'), 'video/webm');
});

test('names keep their shape for any moment of the year', () => {
  const start = new Date(2024, 0, 1).getTime();
  for (let i = 0; i < 2000; i++) {
    const at = new Date(start + Math.floor(Math.random() * 366 * 86400000));
    const name = camFileName(i % 2 ? 'video' : 'photo', i % 4 === 1 ? 'video/mp4' : 'video/webm', at);
    assert.match(name, /^(IMG_\d{8}_\d{6}\.jpg|VID_\d{8}_\d{6}\.(mp4|webm))$/);
    const [, d, t] = name.match(/_(\d{8})_(\d{6})/);
    assert.equal(+d.slice(4, 6), at.getMonth() + 1);
    assert.equal(+d.slice(6), at.getDate());
    assert.equal(+t.slice(0, 2), at.getHours());
    assert.equal(+t.slice(4), at.getSeconds());
  }
});

test('the time limit: 180 s from the start', () => {
  assert.equal(CAM_MAX_SEC, 180);
  const cases = [
    [0, false],
    [1000, false],
    [179999, false],
    [180000, true],
    [180001, true],
    [3600000, true],
  ];
  for (const [ms, want] of cases) assert.equal(timeUp(5000, 5000 + ms), want, ms + ' ms');
});

// Names and types of files: what a sent file is called and typed as, and what a received one
// may become. Tables of cases, and random names that must always come out as a plain name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { extOf, mimeFor, kindFor, safeName, showsAsMedia, kindLabel } from '../src/files/types.js';

test('safeName: no path, device or shell characters, no leading points, at most 120', () => {
  const cases = [
    ['..\\evil.html', '_evil.html'],
    ['../../etc/passwd', '_.._etc_passwd'],
    ['C:\\Windows\\x.exe', 'C_Windows_x.exe'],
    ['a<>:"|?*b.txt', 'a_b.txt'],
    ['tab\there\nnew.txt', 'tab_here_new.txt'],
    ['...', 'file'],
    ['   ', 'file'],
    ['', 'file'],
    [null, 'file'],
    [undefined, 'file'],
    ['  photo.jpg  ', 'photo.jpg'],
    ['.hidden', 'hidden'],
    ['é€ü 你好.png', 'é€ü 你好.png'],
    ['x'.repeat(130), 'x'.repeat(120)],
  ];
  for (const [name, want] of cases) assert.equal(safeName(name), want, JSON.stringify(name));
});

test('safeName of random text is always a plain name', () => {
  const pool = ['\\', '/', ':', '*', '?', '"', '<', '>', '|', '.', ' ', '\u0000', '\u001f', '\u007f', 'a', 'Z', '9', 'é', '😀', '\u202e'];
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff);
  for (let i = 0; i < 5000; i++) {
    let s = '';
    const n = next() % 200;
    for (let j = 0; j < n; j++) s += pool[next() % pool.length];
    const out = safeName(s);
    assert.ok(out.length >= 1 && out.length <= 120, JSON.stringify(s));
    // eslint-disable-next-line no-control-regex
    assert.ok(!/[\\/:*?"<>|\u0000-\u001f]/.test(out) && !out.startsWith('.'), JSON.stringify(out));
    assert.equal(safeName(out), out, 'a safe name stays as it is');
  }
});

test('extOf: 1 to 5 letters or digits after the last point, lower case', () => {
  const cases = [['a.JPG', 'jpg'], ['x.tar.gz', 'gz'], ['noext', ''], ['a.', ''], ['a.toolong', ''], ['v.7z', '7z'], ['.env', 'env'], ['a.b-c', '']];
  for (const [name, want] of cases) assert.equal(extOf(name), want, name);
});

test('mimeFor: the given type without parameters, else by extension, else bytes', () => {
  const cases = [
    ['text/plain; charset=utf-8', 'a.bin', 'text/plain'],
    [' Image/PNG ', 'a.txt', 'image/png'],
    ['', 'photo.JPEG', 'image/jpeg'],
    ['', 'clip.mov', 'video/quicktime'],
    ['', 'song.opus', 'audio/ogg'],
    ['', 'sheet.xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'],
    ['', 'a.heic', 'image/heic'],
    ['', 'a.3gp', 'video/3gpp'],
    ['', 'unknown.xyz', 'application/octet-stream'],
    [null, null, 'application/octet-stream'],
  ];
  for (const [type, name, want] of cases) assert.equal(mimeFor(type, name), want, `${type} ${name}`);
});

test('kinds: shown pictures, any video, else a file; only media keep their type', () => {
  const kinds = [['image/png', 'img'], ['image/jpeg', 'img'], ['image/heif', 'img'], ['image/svg+xml', 'file'], ['image/tiff', 'file'], ['video/x-matroska', 'video'], ['audio/ogg', 'file'], ['text/html', 'file']];
  for (const [mime, want] of kinds) assert.equal(kindFor(mime), want, mime);
  const media = [
    ['img', 'image/png', true], ['img', 'image/svg+xml', false], ['video', 'video/mp4', true], ['video', 'text/html', false],
    ['voice', 'audio/webm', true], ['voice', 'video/webm', false], ['file', 'application/pdf', false], ['file', 'text/html', false],
  ];
  for (const [kind, mime, want] of media) assert.equal(showsAsMedia(kind, mime), want, kind + ' ' + mime);
  assert.deepEqual(
    [{ kind: 'img', name: 'a.png' }, { kind: 'voice', name: 'v.webm' }, { kind: 'file', name: 'r.pdf' }, { kind: 'file', name: 'README' }].map(kindLabel),
    ['Photo', 'Voice message', 'PDF', 'FILE'],
  );
});

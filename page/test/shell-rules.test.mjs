// The phone shell's pure rules: the named screen-on holds, the status bar's colour and shade,
// and which thing the Back button closes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeHolds } from '../src/shell/holds.js';
import { parseColor, shadeOf, statusBarData, toHex } from '../src/shell/colors.js';
import { runBack } from '../src/shell/back-order.js';

test('screen-on holds: the switch changes only with the first hold and the last release', () => {
  const sent = [];
  const holds = makeHolds((on) => sent.push(on));
  const steps = [
    ['call', true, [true]],
    ['camera', true, [true]], // already on
    ['call', true, [true]], // the same name again counts once
    ['call', false, [true]], // the camera still holds it
    ['call', false, [true]], // a second release of the same name cannot drop the camera's hold
    ['camera', false, [true, false]],
    ['sos', false, [true, false]], // letting go of what was never held changes nothing
    ['sos', true, [true, false, true]],
    ['sos', false, [true, false, true, false]],
  ];
  for (const [name, on, want] of steps) {
    holds.set(name, on);
    assert.deepEqual(sent, want, `${name} ${on}`);
  }
  assert.equal(holds.count, 0);
});

test('colours as computed styles give them', () => {
  const cases = [
    ['rgb(18, 22, 29)', { r: 18, g: 22, b: 29, a: 1 }],
    ['rgba(255, 255, 255, 0.66)', { r: 255, g: 255, b: 255, a: 0.66 }],
    ['rgb(255 128 0 / 50%)', { r: 255, g: 128, b: 0, a: 0.5 }],
    ['color(srgb 0.0705882 0.0862745 0.113725 / 0.66)', { r: 18, g: 22, b: 29, a: 0.66 }],
    ['color(srgb 1 1 1)', { r: 255, g: 255, b: 255, a: 1 }],
    ['#4a9bd8', { r: 74, g: 155, b: 216, a: 1 }],
    ['#FFF', { r: 255, g: 255, b: 255, a: 1 }],
    ['#00000080', { r: 0, g: 0, b: 0, a: 128 / 255 }],
    ['transparent', { r: 0, g: 0, b: 0, a: 0 }],
    ['rgba(0, 0, 0, 0)', { r: 0, g: 0, b: 0, a: 0 }],
    ['rgb(300, -5, 12.6)', { r: 255, g: 0, b: 13, a: 1 }],
  ];
  for (const [css, want] of cases) assert.deepEqual(parseColor(css), want, css);
  for (const bad of ['', null, undefined, 'red', 'oklch(0.7 0.1 200)', 'rgb(1, 2)', 'rgb(a, b, c)', '#12345', 'color(display-p3 1 0 0)', 'rgb(1,2,3,4,5)']) {
    assert.equal(parseColor(bad), null, String(bad));
  }
});

test('the status bar gets "#rrggbb" and the shade of the colour', () => {
  const cases = [
    ['#ffffff', '#ffffff\nlight'],
    ['rgb(18, 22, 29)', '#12161d\ndark'], // the dark theme's side bar
    ['#4a9bd8', '#4a9bd8\nlight'], // the accent: dark icons read better on it
    ['#1f4a6e', '#1f4a6e\ndark'],
    ['#757575', '#757575\ndark'], // just below the crossover
    ['#767676', '#767676\nlight'],
  ];
  for (const [css, want] of cases) assert.equal(statusBarData(parseColor(css)), want, css);
  assert.equal(toHex({ r: 0, g: 10, b: 255 }), '#000aff');
  assert.equal(shadeOf({ r: 0, g: 0, b: 0 }), 'dark');
});

test('fuzz: colour texts never throw', () => {
  let seed = 7;
  const rand = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const bits = ['rgb(', 'rgba(', 'color(srgb ', '#', ')', ',', ' ', '/', '%', '.', '-', '1', '255', 'e9', 'NaN', 'f'];
  for (let i = 0; i < 5000; i++) {
    let s = '';
    const n = Math.floor(rand() * 12);
    for (let k = 0; k < n; k++) s += bits[Math.floor(rand() * bits.length)];
    const c = parseColor(s);
    if (c) {
      for (const v of [c.r, c.g, c.b]) assert.ok(Number.isInteger(v) && v >= 0 && v <= 255, s);
      assert.ok(c.a >= 0 && c.a <= 1, s);
      assert.match(statusBarData(c), /^#[0-9a-f]{6}\n(light|dark)$/);
    }
  }
});

test('Back closes the open thing with the highest z, and answers "0" when nothing is open', () => {
  const closed = [];
  const step = (name, z, open, answer) => ({ z, open: () => open, back: () => (closed.push(name), answer) });
  const cases = [
    [[], '0', []],
    [[step('chat', 10, false)], '0', []],
    [[step('chat', 10, true), step('modal', 200, true), step('menu', 300, false)], '1', ['modal']],
    [[step('menu', 300, true), step('modal', 200, true)], '1', ['menu']],
    // a step may keep the app (an alarm) or let it go (the lock screen)
    [[step('lock', 1000, true, '0'), step('modal', 200, true)], '0', ['lock']],
    [[step('sos', 250, true, '1'), step('modal', 200, true)], '1', ['sos']],
    // of two at the same height the later one is on top
    [[step('a', 50, true), step('b', 50, true)], '1', ['b']],
    // a layer whose height varies says it when asked
    [[step('modal', 200, true), step('viewer', () => 240, true)], '1', ['viewer']],
    [[step('modal', 200, true), step('viewer', () => 80, true)], '1', ['modal']],
  ];
  for (const [steps, want, wantClosed] of cases) {
    closed.length = 0;
    assert.equal(runBack(steps), want);
    assert.deepEqual(closed, wantClosed);
  }
  // a step that fails to tell is skipped; one that fails to close lets the shell decide
  const broken = { z: 500, open: () => { throw new Error('x'); }, back: () => '1' };
  assert.equal(runBack([broken, step('chat', 10, true)]), '1');
  assert.equal(runBack([{ z: 1, open: () => true, back: () => { throw new Error('y'); } }]), '0');
  assert.equal(runBack([null, undefined, step('chat', 10, true)]), '1');
});

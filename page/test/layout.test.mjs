// The page's folders read top to bottom: a module imports only from its own folder or from a
// folder below it in ORDER, and no modules import each other in a circle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join, posix, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const SRC = join(dirname(fileURLToPath(import.meta.url)), '..', 'src');

// Top to bottom: a folder may use the folders after its row. The features, too, use only the
// features after them.
const ORDER = [
  ['main.js', 'unpack.js'], // the start
  ['web'], ['gallery'], ['shell'], ['extras'], ['safety'], ['desktop'], ['xfer'], ['loc'], ['calls'], ['camera'], ['groups'], ['diag'],
  ['app'], // chats, identity, dialogs, timeline, composer, voice, actions, the file screens
  ['relay'], // the room engine and the MQTT client
  ['map'], ['look'], ['files'], // shared pieces; files/: what the room engine keeps of a file
  ['core'], // foundation
];
const RANK = new Map(ORDER.flatMap((row, i) => row.map((name) => [name, i])));

const STATIC = [
  /^\s*import\s*['"]([^'"]+)['"]/gm,
  /^\s*import\s[\w$*{},\s]*?\bfrom\s*['"]([^'"]+)['"]/gm,
  /^\s*export\s*(?:\*(?:\s*as\s+[\w$]+)?|\{[^}]*\})\s*from\s*['"]([^'"]+)['"]/gm,
];
const DYNAMIC = /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g;

function modules(dir = SRC) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? modules(join(dir, e.name)) : e.name.endsWith('.js') ? [join(dir, e.name)] : [],
  );
}

/**
 * Module (path under src/) → the page modules it imports, in the order written; and the
 * modules with an import statement the patterns did not read.
 */
function readGraph() {
  const graph = new Map();
  const misread = [];
  for (const file of modules()) {
    const text = readFileSync(file, 'utf8');
    const from = relative(SRC, file).split('\\').join('/');
    const specs = [...STATIC, DYNAMIC].flatMap((re) => [...text.matchAll(re)].map((m) => [m.index, m[1]]));
    // a statement the patterns missed would hide an import
    const statements = (text.match(/^\s*import\b(?!\s*\()/gm) || []).length;
    const read = specs.filter(([at]) => /^\s*import\b/.test(text.slice(at))).length;
    if (read !== statements) misread.push(`${from}: ${statements} import statements, ${read} read`);
    const deps = specs
      .sort((a, b) => a[0] - b[0])
      .map(([, spec]) => spec)
      .filter((spec) => spec.startsWith('.'))
      .map((spec) => posix.normalize(posix.join(posix.dirname(from), spec)));
    graph.set(from, deps);
  }
  return { graph, misread };
}

const top = (path) => path.split('/')[0];

const { graph, misread } = readGraph();

test('every import statement is read', () => {
  assert.deepEqual(misread, []);
});

test('every import names a module that is there, inside the page', () => {
  for (const [from, deps] of graph) {
    for (const to of deps) {
      assert.ok(!to.startsWith('..'), `${from} imports ${to}, outside page/src`);
      assert.ok(existsSync(join(SRC, to)), `${from} imports ${to}, which is not there`);
    }
  }
});

test('every top folder has its place in the order', () => {
  const tops = readdirSync(SRC, { withFileTypes: true })
    .filter((e) => e.isDirectory() || e.name.endsWith('.js'))
    .map((e) => e.name);
  assert.deepEqual(tops.filter((name) => !RANK.has(name)), []);
});

test('no import runs back up the order', () => {
  const up = [];
  for (const [from, deps] of graph) {
    for (const to of deps) {
      if (top(from) !== top(to) && !(RANK.get(top(to)) > RANK.get(top(from)))) up.push(`${from} -> ${to}`);
    }
  }
  assert.deepEqual(up, []);
});

/** The groups of modules that reach each other (Tarjan), each as one circle through its files. */
function circles() {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const groups = [];
  const visit = (m) => {
    index.set(m, index.size);
    low.set(m, index.get(m));
    stack.push(m);
    for (const d of graph.get(m)) {
      if (!graph.has(d)) continue;
      if (!index.has(d)) {
        visit(d);
        low.set(m, Math.min(low.get(m), low.get(d)));
      } else if (stack.includes(d)) low.set(m, Math.min(low.get(m), index.get(d)));
    }
    if (low.get(m) !== index.get(m)) return;
    const group = stack.splice(stack.indexOf(m));
    if (group.length > 1 || graph.get(m).includes(m)) groups.push(group);
  };
  for (const m of [...graph.keys()].sort()) if (!index.has(m)) visit(m);
  return groups.map((group) => {
    // the shortest way from the group's first module back to itself, inside the group
    const inGroup = new Set(group);
    const start = [...group].sort()[0];
    const back = new Map([[start, null]]);
    const queue = [start];
    let end = null;
    while (queue.length && !end) {
      const m = queue.shift();
      for (const d of graph.get(m)) {
        if (d === start) end = m;
        else if (inGroup.has(d) && !back.has(d)) {
          back.set(d, m);
          queue.push(d);
        }
        if (end) break;
      }
    }
    const way = [start];
    for (let m = end; m !== start; m = back.get(m)) way.splice(1, 0, m);
    return `${way.join(' -> ')} -> ${start} (${group.length} modules: ${[...group].sort().join(' ')})`;
  });
}

test('no modules import each other in a circle', () => {
  assert.deepEqual(circles(), []);
});

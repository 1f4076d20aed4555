// Rows and lines of a folded line view: every conversion agrees with the rows counted one by one,
// folds across the lines a window holds, folds inside folds keep their own state, and folding a
// document of 100,000 nodes at once leaves only the top value's lines.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createFoldRows, parseFoldNodes, foldSummary, Kinds } from '../../pages/viewer/fold-rows.js';

// The nodes of a laid-out JSON text, one container a line opened at its end and closed at the
// start of its last line, as the backend reads them.
function nodesOf(text) {
  const lines = text.split('\n');
  const found = [];
  const open = [];
  lines.forEach((line, n) => {
    const body = line.trim();
    if (/^[}\]]/.test(body)) {
      const node = open.pop();
      node.last = n;
    } else if (open.length) {
      open[open.length - 1].children++;
    }
    if (/[{[]$/.test(body)) {
      const node = { first: n, last: n, kind: body.endsWith('[') ? 'a' : 'o', children: 0 };
      found.push(node);
      open.push(node);
    }
  });
  return parseFoldNodes(found.map((x) => `${x.first} ${x.last} ${x.kind} ${x.children}`).join('\n'));
}

// The lines that have rows, counted one by one.
function shownLines(rows) {
  const shown = [];
  for (let line = 0; line < rows.lineCount; line++) if (!rows.hidden(line)) shown.push(line);
  return shown;
}

function assertConsistent(rows) {
  const shown = shownLines(rows);
  assert.equal(rows.rowCount(), shown.length);
  shown.forEach((line, row) => {
    assert.equal(rows.lineOf(row), line, `line of row ${row}`);
    assert.equal(rows.rowOf(line), row, `row of line ${line}`);
  });
  // A hidden line is shown by the row before it, its folded node's first line.
  for (let line = 0; line < rows.lineCount; line++) {
    if (rows.hidden(line)) assert.equal(rows.lineOf(rows.rowOf(line)), shown.findLast((l) => l < line));
  }
}

const doc = JSON.stringify({
  a: 1,
  list: [1, 2, { deep: [3, 4], more: { x: 1 } }],
  empty: {},
  obj: { p: 'q', r: [5] },
  tail: 2,
}, null, 2);
// Lines: the list 2 to 14, its object 5 to 13 holding "deep" 6 to 9 and "more" 10 to 12, "empty"
// on 15, "obj" 16 to 21 holding "r" 18 to 20, the top value 0 to 23.
const lineCount = doc.split('\n').length;

test('rows and lines agree however the nodes are folded', () => {
  const rows = createFoldRows(lineCount, nodesOf(doc));
  assertConsistent(rows);
  assert.equal(rows.anyFolded(), false);
  assert.equal(rows.rowCount(), lineCount);
  for (let i = 0; i < rows.nodeCount; i++) {
    rows.fold(i);
    assertConsistent(rows);
  }
  for (let i = rows.nodeCount - 1; i >= 0; i--) {
    rows.unfold(i);
    assertConsistent(rows);
  }
  assert.equal(rows.rowCount(), lineCount);
});

test('a fold inside a fold keeps its state while the outer one hides it', () => {
  const rows = createFoldRows(lineCount, nodesOf(doc));
  const list = rows.nodeStartingAt(2);
  const inner = rows.nodeStartingAt(6);
  assert.equal(rows.node(list).kind, Kinds.array);
  assert.equal(rows.node(list).children, 3);
  rows.fold(inner);
  const withInner = rows.rowCount();
  assert.equal(withInner, lineCount - 3);
  rows.fold(list);
  assert.equal(rows.rowCount(), lineCount - 12);
  assert.equal(rows.lineOf(rows.rowOf(2) + 1), rows.node(list).last + 1, 'the row after the folded list is the line after it');
  rows.unfold(list);
  assert.equal(rows.rowCount(), withInner, 'the inner fold shows again as it was');
  assert.equal(rows.hidden(8), true);
  assertConsistent(rows);
});

test('the runs of lines a window of rows shows step over folds at and across its edges', () => {
  const rows = createFoldRows(lineCount, nodesOf(doc));
  rows.fold(rows.nodeStartingAt(5));  // lines 6 to 13 hidden
  const row5 = rows.rowOf(5);
  const cases = [
    ['ending on the fold', 0, row5 + 1, [{ from: 0, to: 6 }]],
    ['starting on the fold', row5, row5 + 3, [{ from: 5, to: 6 }, { from: 14, to: 16 }]],
    ['across it', row5 - 2, row5 + 2, [{ from: 3, to: 6 }, { from: 14, to: 15 }]],
    ['after it', row5 + 1, row5 + 3, [{ from: 14, to: 16 }]],
    ['past the end', rows.rowCount() - 1, rows.rowCount() + 10, [{ from: lineCount - 1, to: lineCount }]],
    ['empty', 3, 3, []],
  ];
  for (const [name, from, to, runs] of cases) assert.deepEqual(rows.lineRuns(from, to), runs, name);
  // Runs cover exactly the rows asked for, whatever is folded.
  rows.foldToLevel(2);
  for (let from = 0; from < rows.rowCount(); from++) {
    for (let to = from; to <= rows.rowCount(); to++) {
      const lines = rows.lineRuns(from, to).flatMap(({ from: a, to: b }) => Array.from({ length: b - a }, (_, k) => a + k));
      assert.deepEqual(lines, shownLines(rows).slice(from, to));
    }
  }
});

test('nodes are found by the lines that open and hold them', () => {
  const rows = createFoldRows(lineCount, nodesOf(doc));
  assert.equal(rows.nodeStartingAt(1), -1, 'a plain member');
  assert.equal(rows.nodeStartingAt(15), -1, 'an empty object has nothing to fold');
  assert.equal(rows.node(rows.nodeHolding(8)).first, 6, 'innermost');
  assert.equal(rows.node(rows.nodeHolding(13)).first, 5, 'its closing line');
  assert.equal(rows.node(rows.nodeHolding(15)).first, 0, 'an empty object is no node to fold');
  assert.equal(rows.nodeHolding(lineCount), -1);
});

test('revealing a line unfolds every fold that hides it, and only those', () => {
  const rows = createFoldRows(lineCount, nodesOf(doc));
  rows.foldAll();
  assert.equal(rows.rowCount(), 1);
  assert.equal(rows.reveal(11), true);
  assert.equal(rows.hidden(11), false);
  assert.equal(rows.isFolded(rows.nodeStartingAt(16)), true, 'a fold elsewhere stays');
  assert.equal(rows.isFolded(rows.nodeStartingAt(6)), true, 'a sibling fold stays');
  assert.equal(rows.reveal(11), false);
  assertConsistent(rows);
});

test('folds come back over a refresh by their spans, and level folds keep the levels above open', () => {
  const rows = createFoldRows(lineCount, nodesOf(doc));
  rows.foldToLevel(1);
  assert.deepEqual(shownLines(rows), [0, 1, 2, 15, 16, 22, 23]);
  const again = createFoldRows(lineCount, nodesOf(doc));
  again.restore(rows.foldedSpans());
  assert.deepEqual(shownLines(again), shownLines(rows));
  rows.unfoldAll();
  assert.equal(rows.rowCount(), lineCount);
});

test('fold all and unfold all on a document of 100,000 nodes', () => {
  const value = Array.from({ length: 50000 }, (_, i) => ({ id: i, tags: [i, 'x'] }));
  const text = JSON.stringify({ items: value }, null, 2);
  const lines = text.split('\n').length;
  const nodes = nodesOf(text);
  assert.equal(nodes.firsts.length, 100002);
  const rows = createFoldRows(lines, nodes);
  rows.foldAll();
  assert.equal(rows.rowCount(), 1);
  rows.unfoldAll();
  rows.foldToLevel(2);
  // {, "items": [, then each item folded to one line, then ], }
  assert.equal(rows.rowCount(), 50000 + 4);
  for (const row of [0, 1, 2, 777, 50002, 50003]) assert.equal(rows.rowOf(rows.lineOf(row)), row);
  assert.equal(rows.lineOf(3), 2 + 7, 'each item takes seven lines');
  assert.deepEqual(rows.lineRuns(2, 4), [{ from: 2, to: 3 }, { from: 9, to: 10 }]);
  rows.unfoldAll();
  assert.equal(rows.rowCount(), lines);
});

test('a folded node reads as its kind and count', () => {
  const rows = [
    [Kinds.object, 12, '{\u2026} 12 keys'],
    [Kinds.object, 1, '{\u2026} 1 key'],
    [Kinds.array, 300, '[\u2026] 300 items'],
    [Kinds.array, 0, '[\u2026] 0 items'],
  ];
  for (const [kind, count, text] of rows) assert.equal(foldSummary(kind, count), text);
});

test('the program\'s node list reads with or without a last line break', () => {
  const cases = [
    ['', []],
    ['0 8 o 2\n', [[0, 8, Kinds.object, 2]]],
    ['0 8 o 2\n1 6 a 12', [[0, 8, Kinds.object, 2], [1, 6, Kinds.array, 12]]],
    ['4000000000 4000000001 a 0\n', [[4000000000, 4000000001, Kinds.array, 0]]],
  ];
  for (const [text, expected] of cases) {
    const { firsts, lasts, kinds, children } = parseFoldNodes(text);
    assert.deepEqual([...firsts].map((f, i) => [f, lasts[i], kinds[i], children[i]]), expected, JSON.stringify(text));
  }
});

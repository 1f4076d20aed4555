// Line changes between two texts: applied to the old text they give the new one, and they cover
// only the lines that differ.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lineChanges } from '../../pages/editor/line-diff.js';

function apply(text, changes) {
  let out = '';
  let at = 0;
  for (const c of changes) {
    assert.ok(c.from >= at && c.to >= c.from, 'in order, not overlapping');
    out += text.slice(at, c.from) + c.insert;
    at = c.to;
  }
  return out + text.slice(at);
}

test('the changes cover just the lines that differ', () => {
  const rows = [
    ['same', 'a\nb\n', 'a\nb\n', []],
    ['from empty', '', 'x\n', [{ from: 0, to: 0, insert: 'x\n' }]],
    ['to empty', 'x\ny', '', [{ from: 0, to: 3, insert: '' }]],
    ['one line in the middle', 'a\nb\nc\n', 'a\nB\nc\n', [{ from: 2, to: 4, insert: 'B\n' }]],
    ['two apart', 'a\nb\nc\nd\ne\n', 'A\nb\nc\nd\nE\n', [{ from: 0, to: 2, insert: 'A\n' }, { from: 8, to: 10, insert: 'E\n' }]],
    ['a line inserted and one deleted', 'a\nb\nc\nd\n', 'a\nnew\nb\nd\n', [{ from: 2, to: 2, insert: 'new\n' }, { from: 4, to: 6, insert: '' }]],
    ['the last line gains a break', 'a\nb', 'a\nb\n', [{ from: 2, to: 3, insert: 'b\n' }]],
    ['CRLF lines', 'a\r\nb\r\n', 'a\r\nc\r\n', [{ from: 3, to: 6, insert: 'c\r\n' }]],
  ];
  for (const [name, before, after, want] of rows) {
    assert.deepEqual(lineChanges(before, after), want, name);
  }
});

test('random edits of a long text: applying the changes gives the new text, with few lines touched', () => {
  let seed = 7;
  const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  for (let round = 0; round < 200; round++) {
    const lines = Array.from({ length: 1 + rand(300) }, () => `w${rand(40)}\n`);
    const edited = lines.slice();
    const edits = rand(12);
    for (let e = 0; e < edits; e++) {
      const at = rand(edited.length + 1);
      const kind = rand(3);
      if (kind === 0) edited.splice(at, 0, `new${rand(5)}\n`);
      else if (kind === 1 && edited.length) edited.splice(Math.min(at, edited.length - 1), 1);
      else if (edited.length) edited[Math.min(at, edited.length - 1)] = `changed${rand(5)}\n`;
    }
    const before = lines.join('');
    const after = edited.join('');
    const changes = lineChanges(before, after);
    assert.equal(apply(before, changes), after, `round ${round}`);
    const touched = changes.reduce((n, c) => n + before.slice(c.from, c.to).split('\n').length - 1 + c.insert.split('\n').length - 1, 0);
    assert.ok(touched <= 2 * edits, `round ${round}: ${touched} lines touched for ${edits} edits`);
  }
});

test('beyond the edit limit: one change from the first difference to the last', () => {
  const before = Array.from({ length: 100 }, (_, i) => `${i}\n`).join('');
  const after = 'head\n' + Array.from({ length: 100 }, (_, i) => (i % 2 ? `${i}\n` : `x${i}\n`)).join('');
  const changes = lineChanges(before, after, { maxEdits: 10 });
  assert.equal(changes.length, 1);
  assert.equal(apply(before, changes), after);
  assert.ok(lineChanges(before, after).length > 1, 'found within the usual limit');
});

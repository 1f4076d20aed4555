// Line changes between two texts: the stretches of whole lines that differ, from the shortest
// script of line insertions and deletions, so that a text taken from disk replaces only what
// changed and the caret, the selection and the colouring elsewhere stay with their lines.
//
// lineChanges(oldText, newText, { maxEdits }) -> [{ from, to, insert }]: offsets into oldText, in
// order and not overlapping; applying them all to oldText gives newText. Lines keep their line
// breaks, so a change always covers whole lines. When more than `maxEdits` lines are inserted
// or deleted (the search costs time and memory in proportion to that number), the answer is one
// change from the first differing line to the last.

const MAX_EDITS = 500;

// The lines of a text, each with its line break; joined, they are the text.
function splitLines(text) {
  const lines = [];
  let at = 0;
  while (at < text.length) {
    const end = text.indexOf('\n', at);
    const next = end < 0 ? text.length : end + 1;
    lines.push(text.slice(at, next));
    at = next;
  }
  return lines;
}

// The pairs of equal lines (indices into a and b, ascending) of a shortest edit script between
// a[a0..a1) and b[b0..b1), or null when it needs more than maxEdits insertions and deletions.
function matchedLines(a, a0, a1, b, b0, b1, maxEdits) {
  const n = a1 - a0;
  const m = b1 - b0;
  const limit = Math.min(n + m, maxEdits);
  const off = limit + 1;
  const v = new Int32Array(2 * limit + 3);  // furthest x reached on each diagonal k = x - y
  const trace = [];
  for (let d = 0; d <= limit; d++) {
    trace.push(v.slice(off - d - 1, off + d + 2));
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[off + k - 1] < v[off + k + 1]) ? v[off + k + 1] : v[off + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[a0 + x] === b[b0 + y]) {
        x++;
        y++;
      }
      v[off + k] = x;
      if (x >= n && y >= m) return backtrack(trace, n, m, a0, b0);
    }
  }
  return null;
}

function backtrack(trace, n, m, a0, b0) {
  const pairs = [];
  let x = n;
  let y = m;
  for (let d = trace.length - 1; d >= 0; d--) {
    // trace[d] holds diagonals -d-1 .. d+1 as they were before step d.
    const at = (k) => trace[d][k + d + 1];
    const k = x - y;
    const prevK = k === -d || (k !== d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const prevX = d === 0 ? 0 : at(prevK);
    const prevY = d === 0 ? 0 : prevX - prevK;
    while (x > prevX && y > prevY) {
      x--;
      y--;
      pairs.push([a0 + x, b0 + y]);
    }
    x = prevX;
    y = prevY;
  }
  return pairs.reverse();
}

export function lineChanges(oldText, newText, { maxEdits = MAX_EDITS } = {}) {
  if (oldText === newText) return [];
  const a = splitLines(oldText);
  const b = splitLines(newText);
  const starts = [0];
  for (const line of a) starts.push(starts[starts.length - 1] + line.length);

  let first = 0;
  while (first < a.length && first < b.length && a[first] === b[first]) first++;
  let endA = a.length;
  let endB = b.length;
  while (endA > first && endB > first && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const change = (i0, i1, j0, j1) => ({ from: starts[i0], to: starts[i1], insert: b.slice(j0, j1).join('') });

  const pairs = matchedLines(a, first, endA, b, first, endB, maxEdits);
  if (!pairs) return [change(first, endA, first, endB)];
  const changes = [];
  let i = first;
  let j = first;
  for (const [pi, pj] of [...pairs, [endA, endB]]) {
    if (pi > i || pj > j) changes.push(change(i, pi, j, pj));
    i = pi + 1;
    j = pj + 1;
  }
  return changes;
}

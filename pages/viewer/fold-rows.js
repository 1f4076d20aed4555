// The map between the rows a line view shows and its document's lines, with folded nodes hidden.
// A foldable node spans lines [first, last] (0-based); folded, its first line stays as one row
// (it carries the node's summary) and lines first + 1 to last have no row. A fold inside a folded
// node keeps its own state and shows again when the outer one unfolds.
//
// The module owns the nodes (given once, in document order, as a view's parse gives them) and
// their folded states, and promises every conversion in O(log n) of the hidden ranges: no
// conversion walks the document's lines. Folding or unfolding rebuilds the hidden ranges in O(n)
// of the nodes, so fold all on a document of millions of nodes stays a single pass.

export const Kinds = Object.freeze({ object: 0, array: 1 });

// Index of the first i in [0, n) with !pred(i), for a pred true then false over i.
function firstFalse(n, pred) {
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (pred(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Reads the nodes' compact form: one node a line, "first last kind children" (kind `o` or `a`),
// in the order of their first lines. Read by character codes: the largest documents have
// millions of nodes, and a string for each field would be garbage the page holds for seconds.
export function parseFoldNodes(text) {
  const source = String(text);
  let count = 0;
  for (let at = source.indexOf('\n'); at !== -1; at = source.indexOf('\n', at + 1)) count++;
  if (source.length > 0 && !source.endsWith('\n')) count++;
  const firsts = new Uint32Array(count);
  const lasts = new Uint32Array(count);
  const kinds = new Uint8Array(count);
  const children = new Uint32Array(count);
  let node = 0;
  let field = 0;
  let value = 0;
  const SPACE = 32;
  const NEWLINE = 10;
  const end = () => {
    if (field === 0) firsts[node] = value;
    else if (field === 1) lasts[node] = value;
    else if (field === 3) children[node] = value;
    value = 0;
  };
  for (let i = 0; i < source.length; i++) {
    const c = source.charCodeAt(i);
    if (c === SPACE) {
      end();
      field++;
    } else if (c === NEWLINE) {
      end();
      if (field > 0) node++;
      field = 0;
    } else if (field === 2) {
      kinds[node] = c === 97 /* a */ ? Kinds.array : Kinds.object;
    } else {
      value = value * 10 + (c - 48);
    }
  }
  if (field > 0) {
    end();
    node++;
  }
  const used = (array) => (node === count ? array : array.subarray(0, node));
  return { firsts: used(firsts), lasts: used(lasts), kinds: used(kinds), children: used(children) };
}

// `lineCount`: the document's lines; `nodes`: { firsts, lasts, kinds, children } (typed arrays or
// arrays of one length), ordered by first line with an enclosing node before what it holds;
// `openerOnLine`: a node's first line ends with its opening bracket (laid-out JSON), which its
// summary then goes on from.
export function createFoldRows(lineCount, nodes, { openerOnLine = true } = {}) {
  const count = nodes.firsts.length;
  // Typed arrays (as parseFoldNodes gives them) are taken as they are, the largest being tens of
  // megabytes.
  const typed = (values, Type) => (values instanceof Type ? values : Type.from(values ?? new Type(count)));
  const firsts = typed(nodes.firsts, Uint32Array);
  const lasts = typed(nodes.lasts, Uint32Array);
  const kinds = typed(nodes.kinds, Uint8Array);
  const children = typed(nodes.children, Uint32Array);
  const folded = new Uint8Array(count);
  // The index past each node's last descendant, and each node's depth (0 for the outermost).
  const subtreeEnd = new Uint32Array(count);
  const depths = new Uint32Array(count);
  {
    const open = [];
    for (let i = 0; i < count; i++) {
      while (open.length && lasts[open[open.length - 1]] < firsts[i]) subtreeEnd[open.pop()] = i;
      depths[i] = open.length;
      open.push(i);
    }
    while (open.length) subtreeEnd[open.pop()] = count;
  }
  // Hidden ranges of lines [starts[k], ends[k]), in order and apart; hiddenBefore[k] is the lines
  // hidden by ranges before k.
  let starts = new Uint32Array(0);
  let ends = new Uint32Array(0);
  let hiddenBefore = new Float64Array(1);

  function rebuild() {
    const s = [];
    const e = [];
    for (let i = 0; i < count;) {
      if (folded[i] && lasts[i] > firsts[i]) {
        s.push(firsts[i] + 1);
        e.push(Math.min(lineCount, lasts[i] + 1));
        i = subtreeEnd[i];
      } else {
        i++;
      }
    }
    starts = Uint32Array.from(s);
    ends = Uint32Array.from(e);
    hiddenBefore = new Float64Array(s.length + 1);
    for (let k = 0; k < s.length; k++) hiddenBefore[k + 1] = hiddenBefore[k] + (e[k] - s[k]);
  }

  // The number of hidden ranges that start at or before `line`.
  const rangesFrom = (line) => firstFalse(starts.length, (k) => starts[k] <= line);

  const rowCount = () => lineCount - hiddenBefore[starts.length];

  // The row that shows `line`: a hidden line is shown by its folded node's first line.
  function rowOf(line) {
    const clamped = Math.min(Math.max(0, line), Math.max(0, lineCount - 1));
    const k = rangesFrom(clamped);
    if (k > 0 && clamped < ends[k - 1]) return starts[k - 1] - 1 - hiddenBefore[k - 1];
    return clamped - hiddenBefore[k];
  }

  // The line row `row` shows.
  function lineOf(row) {
    const r = Math.min(Math.max(0, row), Math.max(0, rowCount() - 1));
    // Range k's first hidden line would stand at row starts[k] - hiddenBefore[k].
    const k = firstFalse(starts.length, (j) => starts[j] - hiddenBefore[j] <= r);
    return r + hiddenBefore[k];
  }

  // The runs of consecutive lines that rows [fromRow, toRow) show: [{ from, to }] of lines.
  function lineRuns(fromRow, toRow) {
    const runs = [];
    const end = Math.min(toRow, rowCount());
    let row = Math.max(0, fromRow);
    while (row < end) {
      const line = lineOf(row);
      const k = rangesFrom(line);
      const runEnd = k < starts.length ? starts[k] : lineCount;
      const take = Math.min(end - row, runEnd - line);
      runs.push({ from: line, to: line + take });
      row += take;
    }
    return runs;
  }

  // The innermost node whose first line is `line`, or -1.
  function nodeStartingAt(line) {
    let i = firstFalse(count, (j) => firsts[j] < line);
    if (i >= count || firsts[i] !== line) return -1;
    while (i + 1 < count && firsts[i + 1] === line) i++;
    // A node that closes on the line it opens ({} or []) has nothing to fold.
    while (i >= 0 && firsts[i] === line && lasts[i] === line) i--;
    return i >= 0 && firsts[i] === line ? i : -1;
  }

  // The innermost node that holds `line` (opens, closes or holds it) and spans several lines, or -1.
  function nodeHolding(line) {
    let i = firstFalse(count, (j) => firsts[j] <= line) - 1;
    // Going back from the last node opened by then, the first that reaches the line is the
    // innermost: any later one that reached it would lie inside it.
    for (; i >= 0; i--) if (lasts[i] >= line && lasts[i] > firsts[i]) return i;
    return -1;
  }

  function setFolded(i, value) {
    if (i < 0 || i >= count || lasts[i] <= firsts[i]) return false;
    const v = value ? 1 : 0;
    if (folded[i] === v) return false;
    folded[i] = v;
    rebuild();
    return true;
  }

  // Unfolds every folded node that hides `line`, so that it has a row of its own.
  function reveal(line) {
    let changed = false;
    for (let k = rangesFrom(line); k > 0 && line < ends[k - 1];) {
      // The outermost folded node hiding it starts just before the range.
      const i = nodeStartingAtFolded(starts[k - 1] - 1, line);
      if (i < 0) break;
      folded[i] = 0;
      changed = true;
      rebuild();
      k = rangesFrom(line);
    }
    return changed;
  }

  // The folded node opening at `head` whose span takes in `line`; the outermost such.
  function nodeStartingAtFolded(head, line) {
    let i = firstFalse(count, (j) => firsts[j] < head);
    for (; i < count && firsts[i] === head; i++) {
      if (folded[i] && lasts[i] >= line) return i;
    }
    return -1;
  }

  return {
    lineCount,
    nodeCount: count,
    rowCount,
    rowOf,
    lineOf,
    lineRuns,
    // Whether `line` has no row of its own.
    hidden(line) {
      const k = rangesFrom(line);
      return k > 0 && line < ends[k - 1];
    },
    // Whether any node is folded.
    anyFolded: () => starts.length > 0,
    nodeStartingAt,
    nodeHolding,
    // The outermost folded node whose first line is `line`, or -1.
    foldedAt: (line) => nodeStartingAtFolded(line, line + 1),
    node: (i) => ({ first: firsts[i], last: lasts[i], kind: kinds[i], children: children[i], depth: depths[i], folded: folded[i] === 1 }),
    isFolded: (i) => folded[i] === 1,
    // What a folded node's first line ends with: `…} 12 keys` after an opening bracket, else the
    // whole summary.
    summaryAfterLine: (i) => {
      const summary = foldSummary(kinds[i], children[i]);
      return openerOnLine ? summary.slice(1) : summary;
    },
    fold: (i) => setFolded(i, true),
    unfold: (i) => setFolded(i, false),
    toggle: (i) => setFolded(i, !folded[i]),
    reveal,
    // Folds every node that spans several lines.
    foldAll() {
      for (let i = 0; i < count; i++) folded[i] = lasts[i] > firsts[i] ? 1 : 0;
      rebuild();
    },
    unfoldAll() {
      folded.fill(0);
      rebuild();
    },
    // Keeps `level` levels open: nodes at that depth and deeper (the top value is at depth 0)
    // fold, those above unfold.
    foldToLevel(level) {
      for (let i = 0; i < count; i++) folded[i] = depths[i] >= level && lasts[i] > firsts[i] ? 1 : 0;
      rebuild();
    },
    // The folded nodes' spans, to fold them again over a refresh that keeps the structure.
    foldedSpans() {
      const spans = [];
      for (let i = 0; i < count; i++) if (folded[i]) spans.push(`${firsts[i]}:${lasts[i]}`);
      return spans;
    },
    restore(spans) {
      const wanted = new Set(spans);
      for (let i = 0; i < count; i++) folded[i] = wanted.has(`${firsts[i]}:${lasts[i]}`) ? 1 : 0;
      rebuild();
    },
  };
}

// The one-line summary a folded node shows: `{…} 12 keys`, `[…] 300 items`.
export function foldSummary(kind, children) {
  if (kind === Kinds.array) return `[\u2026] ${children} ${children === 1 ? 'item' : 'items'}`;
  return `{\u2026} ${children} ${children === 1 ? 'key' : 'keys'}`;
}

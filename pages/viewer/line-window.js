// Long JSON, YAML and text documents arrive from the program as an empty view with their line
// count (`data-line-count` on the view's outer element) instead of their whole markup. Only the
// lines near the viewport are in the page: they are fetched as balanced markup in ranges and put
// between two empty blocks that stand in for the lines above and below. Every line has the
// block's line height and lines never wrap, so the gaps keep the block exactly as tall as the
// whole document and the line model (block top + (row - 1) x line height) holds unchanged.
// Rows are lines until the reader folds: then a map of rows to lines (fold-rows.js) hides the
// folded nodes' lines, every conversion between the two goes through it, and a folded node's first
// line carries its summary.
//
// What a reader does with the whole document goes through the document's text: find searches it
// by the same rule as the page's text nodes (the program marks each element boundary with a NUL,
// which no query holds, so no match runs across two text nodes), copying a selection that takes
// in the view gives the whole text in place of the lines present, and printing lays it out. For
// the longest documents that text takes hundreds of megabytes, so it is fetched only while
// something holds it (find, a selection of everything, a print) and let go when nothing does.

import { matchRanges } from '../shared/find.js';
import { prefixLength } from './sorted-search.js';

// Lines kept beyond each edge of the viewport, in screens; the window moves when the viewport
// comes within half of that of an edge. Of the two margins' lines, three quarters go ahead of the
// way the view last moved.
const MARGIN_SCREENS = 1;
const MIN_MARGIN_LINES = 50;
const AHEAD_SHARE = 0.75;
// After a jump to lines away from those present, only the screen and half a screen ahead of the
// move come first: every line put in is styled and laid out in the frame it arrives in, and a
// reader moving that fast sees only the screen. The margins follow once the view has rested
// this long (ms).
const JUMP_LEAD_SCREENS = 0.5;
const REST_MS = 120;
const BOUNDARY = '\u0000';

// Where the lines go: the code element of a highlighted view, or the plain-text pre.
function linesHolder(view) {
  return view.querySelector('pre > code') || view.querySelector('pre.plain-text');
}

// Makes `parent`'s nodes from `old` up to `end` (null: to its last) into the nodes of
// `incoming` (parsed, not in the page), moving those in. An element that stands where one of the
// same name and attributes comes is kept and its own nodes made into the incoming one's: a kept
// element is not styled again, which matters because each range reopens the elements open at its
// start (in deep documents, hundreds), and the theme's rules for nested elements make each new
// element costly to style. (The walk goes by siblings: a child list taken of each kept element
// would be a cache that every change below it has to reach up and clear.)
function morph(parent, old, end, incoming) {
  for (let node = incoming.firstChild; node;) {
    const next = node.nextSibling;
    if (old === end) {
      parent.insertBefore(node, end);
    } else {
      const following = old.nextSibling;
      if (sameElement(old, node)) {
        morph(old, old.firstChild, null, node);
      } else if (old.nodeType === Node.TEXT_NODE && node.nodeType === Node.TEXT_NODE) {
        if (old.data !== node.data) old.data = node.data;
      } else {
        parent.replaceChild(node, old);
      }
      old = following;
    }
    node = next;
  }
  while (old !== end) {
    const following = old.nextSibling;
    old.remove();
    old = following;
  }
}

function sameElement(a, b) {
  if (a.nodeType !== Node.ELEMENT_NODE || b.nodeType !== Node.ELEMENT_NODE || a.tagName !== b.tagName ||
    a.className !== b.className) return false;
  const names = a.getAttributeNames();
  if (names.length !== b.getAttributeNames().length) return false;
  return names.every((name) => a.getAttribute(name) === b.getAttribute(name));
}

// The page's layout addresses heights up to about 33.5 million pixels: a view taller than this
// is scaled.
const MAX_BLOCK_HEIGHT = 30000000;

// The height of one line of a line block (its `pre`): the line model's unit.
export function lineHeightOf(block) {
  const style = getComputedStyle(block);
  const lineHeight = parseFloat(style.lineHeight);
  if (lineHeight > 0) return lineHeight;
  return 1.2 * (parseFloat(style.fontSize) || 16);
}

// The view's line count when `root` holds a windowed view, otherwise 0.
export function windowedLineCount(root) {
  const view = root.querySelector('[data-line-count]');
  return view ? Number(view.dataset.lineCount) || 0 : 0;
}

// The summary a folded node's first line ends with, as generated content: it is no text of the
// document, so find, selections and copies never meet it.
function summaryMarkup(text) {
  return `<span class="fold-summary" data-summary="${text}"></span>`;
}

// `fetchLines(start, count)` answers the markup of lines [start, start + count) (0-based);
// `fetchText()` the document's text with element boundaries marked; `moved()` is told when the
// lines present, or where they stand, have changed.
export function createLineWindow({ root, scroller, fetchLines, fetchText, moved = () => {} }) {
  const view = root.querySelector('[data-line-count]');
  const holder = linesHolder(view);
  const block = holder.closest('pre');
  const lineCount = Number(view.dataset.lineCount);
  const gapAbove = document.createElement('span');
  const gapBelow = document.createElement('span');
  for (const gap of [gapAbove, gapBelow]) {
    gap.className = 'line-window-gap';
    gap.style.display = 'block';
  }
  let rows = null;  // the map of rows to lines while something can fold (fold-rows.js)
  let folds = 0;  // counts the changes of the map's folds: an answer asked for before one is passed over
  let first = 0;  // rows [first, last) are present
  let last = 0;
  let inFlight = null;  // the answer under way: resolves once it is in, passed over or failed
  let again = null;  // { line, promise }: the update to make once that answer is in
  let lastTop = 0;  // the document offset last shown at the viewport's top, and the way it moved
  let direction = 0;
  let lastMove = 0;  // when the view last scrolled (ms)
  let restTimer = null;
  let closed = false;
  let text = null;  // { marked, lineStarts, plain() } while held and fetched
  let textRequest = null;  // the fetch of the text, while held
  const textHolders = new Set();
  let selectionWatch = null;  // the selectionchange listener while a selection of everything holds the text

  // Ranges are kept up to date through every change to the page until they are collected, and
  // the lines change on every move: one range, made once, parses every answer.
  const parsing = document.createRange();
  parsing.selectNodeContents(holder);

  const lineHeight = () => lineHeightOf(block);
  const savedAnchor = scroller.style.overflowAnchor;

  const rowCount = () => (rows ? rows.rowCount() : lineCount);
  const lineOfRow = (row) => (rows ? rows.lineOf(row) : row);
  const rowOfLine = (line) => (rows ? rows.rowOf(line) : line);

  // The block's line height, the document's height and the block's (less when scaled).
  function geometry() {
    const h = lineHeight();
    const full = rowCount() * h;
    return { h, full, height: Math.min(full, MAX_BLOCK_HEIGHT), scaled: full > MAX_BLOCK_HEIGHT };
  }

  // Scaled: the document offset (from its first line's top) shown at the viewport's top when the
  // block is scrolled `t` into, and back. The scroller's whole range stands for the document's, so
  // that at the end the last line ends where the block does.
  function scale(g) {
    const span = scroller.scrollHeight - scroller.clientHeight - linesTop();
    return { span, reach: g.full - (g.height - span) };
  }
  function documentAt(t, g) {
    if (!g.scaled) return t;
    const { span, reach } = scale(g);
    if (span <= 0) return 0;
    // The scroller's range is read in whole pixels, and putting lines in may leave the offset a
    // few pixels short of a range's end that it was scrolled to: the last line's worth of
    // scrolling (at least a pixel and a half) shows the end.
    if (t >= span - Math.max(1.5, g.h * (span / reach))) return reach;
    return Math.max(t, 0) * (reach / span);
  }
  function offsetFor(v, g) {
    if (!g.scaled) return v;
    const { span, reach } = scale(g);
    return Math.min(Math.max(v, 0), reach) * (span / reach);
  }
  const blockScroll = () => Math.max(0, scroller.scrollTop - linesTop());

  // Distance from the scroller's content top to the document's first line (the gap above starts there).
  function linesTop() {
    const box = scroller.getBoundingClientRect();
    return gapAbove.getBoundingClientRect().top - box.top - scroller.clientTop + scroller.scrollTop;
  }

  // `at`: the scroll offset into the block and the document offset it shows, when read before
  // the lines were replaced (the scroller's range, which the scale reads, is not its own meanwhile).
  function setGaps(from, to, at = null, g = geometry()) {
    gapAbove.dataset.lines = String(from);  // the number the height stands for, exactly
    if (!g.scaled) {
      gapAbove.style.height = `${from * g.h}px`;
      gapBelow.style.height = `${(rowCount() - to) * g.h}px`;
      return;
    }
    // Line `from` goes where the scroll offset shows it; the block keeps its height, whatever the
    // lines present take (a line of glyphs from a fallback font can be taller), so that the
    // scroller's range, which the scale reads, stays the same. Both gaps are set after measuring:
    // a block briefly taller than layout addresses would be measured wrong.
    const t = at ? at.t : blockScroll();
    const v = at ? at.v : documentAt(t, g);
    const present = gapBelow.getBoundingClientRect().top - gapAbove.getBoundingClientRect().bottom;
    const above = Math.min(Math.max(0, t - (v - from * g.h)), Math.max(0, g.height - present));
    gapAbove.style.height = `${above}px`;
    gapBelow.style.height = `${Math.max(0, g.height - above - present)}px`;
  }

  // The rows in or near the viewport; when scaled, also the rows that can stand in the block
  // at this offset (the gaps cannot be less than empty).
  function neededRange() {
    const g = geometry();
    const lineCount = rowCount();
    const t = blockScroll();
    const v = documentAt(t, g);
    const screen = Math.max(1, Math.ceil(scroller.clientHeight / g.h));
    const margin = Math.max(MIN_MARGIN_LINES, screen * MARGIN_SCREENS);
    const visibleFirst = Math.min(lineCount, Math.floor(v / g.h));
    const visibleLast = Math.min(lineCount, visibleFirst + screen + 1);
    // (Within a pixel and a half: the offsets read back are not exact, and at the end of the
    // range the scroll offset reads up to a pixel past it.)
    const slack = 1.5 / g.h;
    const lowest = g.scaled ? Math.max(0, Math.ceil((v - t) / g.h - slack)) : 0;
    const highest = g.scaled ? Math.min(lineCount, Math.floor((g.height - t + v) / g.h + slack)) : lineCount;
    return { visibleFirst, visibleLast, screen, margin, lowest, highest, v };
  }

  // The rows to ask for so that the viewport (or row `line`, 0-based) has its rows and
  // margins; null when the rows present do.
  function rangeFor(line) {
    const { visibleFirst, visibleLast, screen, margin, lowest, highest, v } = neededRange();
    const lineCount = rowCount();
    if (line === null) {
      if (v !== lastTop) direction = Math.sign(v - lastTop);
      lastTop = v;
    }
    const lo = line === null ? visibleFirst : line;
    const hi = line === null ? visibleLast : Math.min(lineCount, line + 1);
    const inside = lo >= first + (first > 0 ? margin / 2 : 0) &&
      hi <= last - (last < lineCount ? margin / 2 : 0) && first >= lowest && last <= highest;
    if (inside && last > first) return null;
    let before = margin;
    let after = margin;
    const jump = line === null && (hi <= first || lo >= last);
    if (jump) {
      const lead = Math.ceil(screen * JUMP_LEAD_SCREENS);
      before = direction < 0 ? lead : 1;
      after = direction > 0 ? lead : 1;
    } else if (direction !== 0) {
      const ahead = Math.round(2 * margin * AHEAD_SHARE);
      before = direction < 0 ? ahead : 2 * margin - ahead;
      after = 2 * margin - before;
    }
    const from = Math.max(lowest, lo - before, 0);
    return { from, to: Math.max(from, Math.min(highest, hi + after)), jump };
  }

  // Resolves once the lines asked for, or those of a later request, are in (false when closed).
  // One request is under way at a time: a move meanwhile asks, when its answer is in, for where
  // the view is then, so that the page never waits for answers it will not show.
  function update(line = null) {
    if (closed) return Promise.resolve(false);
    if (inFlight) {
      if (!again) {
        const next = { line };
        next.promise = inFlight.then(() => {
          again = null;
          return update(next.line);
        });
        again = next;
      } else if (line !== null) {
        again.line = line;
      }
      return again.promise;
    }
    const range = rangeFor(line);
    if (!range) {
      if (geometry().scaled) {
        setGaps(first, last);
        moved();
      }
      return Promise.resolve(true);
    }
    const shown = show(range.from, range.to, range.jump);
    const done = () => { inFlight = null; };
    inFlight = shown.then(done, done);
    return shown;
  }

  // The markup of rows [from, to): with folds, the runs of lines they show, each folded node's
  // first line with its summary.
  async function rowsMarkup(from, to) {
    if (!rows || !rows.anyFolded()) return String(await fetchLines(from, to - from));
    const map = rows;
    const asked = folds;
    const runs = map.lineRuns(from, to);
    const parts = await Promise.all(runs.map((run) => fetchLines(run.from, run.to - run.from)));
    if (asked !== folds) return null;
    return runs.map((run, k) => {
      const folded = run.to < lineCount && map.hidden(run.to) ? map.foldedAt(run.to - 1) : -1;
      return String(parts[k]) + (folded >= 0 ? summaryMarkup(map.summaryAfterLine(folded)) : '');
    }).join('\n');
  }

  async function show(from, to, jump) {
    const asked = folds;
    const markup = await rowsMarkup(from, to);
    if (closed) return false;
    // The folds changed meanwhile: the rows asked for are not the ones to show.
    if (markup === null || asked !== folds) return false;
    // An answer for lines the view has left meanwhile is passed over when a newer position waits.
    if (again && again.line === null) {
      const { visibleFirst, visibleLast } = neededRange();
      if (to <= visibleFirst || from >= visibleLast) return false;
    }
    const lines = parsing.createContextualFragment(markup);
    const g = geometry();
    let at = null;
    if (g.scaled) {
      const t = blockScroll();
      at = { t, v: documentAt(t, g) };
      // The gap below takes the old lines' place first: a block shrinking under the viewport
      // would pull the scroll offset back.
      const below = gapBelow.getBoundingClientRect();
      gapBelow.style.height = `${below.height + below.top - gapAbove.getBoundingClientRect().bottom}px`;
    }
    if (gapAbove.parentNode === holder && gapBelow.parentNode === holder) {
      morph(holder, gapAbove.nextSibling, gapBelow, lines);
    } else {
      holder.replaceChildren(gapAbove, lines, gapBelow);
    }
    setGaps(from, to, at, g);
    first = from;
    last = to;
    moved();
    if (jump) restThenFill();
    return true;
  }

  // The rows present go, and the block takes the height of the map's rows.
  function useRows(map) {
    rows = map;
    folds++;
    const g = geometry();
    scroller.style.overflowAnchor = g.scaled ? 'none' : savedAnchor;
    holder.replaceChildren(gapAbove, gapBelow);
    first = last = 0;
    setGaps(0, 0, null, g);
  }

  // After a jump, the margins are asked for once the view has rested.
  function restThenFill(delay = REST_MS) {
    if (restTimer !== null) clearTimeout(restTimer);
    restTimer = setTimeout(() => {
      restTimer = null;
      const since = performance.now() - lastMove;
      if (since < REST_MS) restThenFill(REST_MS - since);
      else update();
    }, delay);
  }

  let frame = null;
  const onScroll = () => {
    lastMove = performance.now();
    if (frame !== null) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      update();
    });
  };
  // Setting the gap above must not move the scroll offset. Nor may the lines: an element kept
  // when new lines come in holds other lines, at another place, and the browser would scroll to
  // follow it.
  if (geometry().scaled) scroller.style.overflowAnchor = 'none';
  holder.style.overflowAnchor = 'none';

  // The text, with each line's start, and the plain text (no boundary marks) made when copying
  // or printing first asks for it.
  function readText(marked) {
    let count = 1;
    for (let at = marked.indexOf('\n'); at !== -1; at = marked.indexOf('\n', at + 1)) count++;
    const lineStarts = new Uint32Array(count);
    let line = 1;
    for (let at = marked.indexOf('\n'); at !== -1; at = marked.indexOf('\n', at + 1)) lineStarts[line++] = at + 1;
    let plain = null;
    return { marked, lineStarts, plain: () => (plain ??= marked.replaceAll(BOUNDARY, '')) };
  }

  // Resolves with the text once fetched, or with null when everything let go of it meanwhile.
  // `reason` names what needs it, until it lets go with `releaseText(reason)`.
  function holdText(reason) {
    if (closed) return Promise.resolve(null);
    textHolders.add(reason);
    if (!textRequest) {
      const request = Promise.resolve(fetchText()).then((marked) => {
        if (request !== textRequest) return null;
        if (textHolders.size === 0) {
          textRequest = null;
          return null;
        }
        text = readText(String(marked));
        return text;
      });
      request.catch(() => { if (textRequest === request) textRequest = null; });
      textRequest = request;
    }
    return textRequest;
  }

  // A fetch under way is left to finish: a holder that comes meanwhile takes it up, and with none
  // it is dropped when it arrives.
  function releaseText(reason) {
    textHolders.delete(reason);
    if (reason === 'selection' && selectionWatch) {
      document.removeEventListener('selectionchange', selectionWatch);
      selectionWatch = null;
    }
    if (textHolders.size > 0 || !text) return;
    text = null;
    textRequest = null;
  }

  // Whether the selection takes in all the lines present, and so the view (the gaps, being
  // empty, are not always inside a selection that covers them).
  function takesInView(selection) {
    if (selection.rangeCount === 0) return false;
    const range = selection.getRangeAt(0);
    const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
    const firstText = walker.nextNode();
    let lastText = firstText;
    for (let node = firstText; node; node = walker.nextNode()) lastText = node;
    return Boolean(firstText) && range.comparePoint(firstText, 0) === 0 && range.comparePoint(lastText, lastText.length) === 0;
  }

  // The selection's text before and after the lines present, when it takes in the view; else null.
  function aroundLines(selection) {
    if (!takesInView(selection)) return null;
    const selected = String(selection);
    const present = holder.textContent;
    const at = present ? selected.indexOf(present) : -1;
    if (at === -1) return { before: '', after: '' };
    return { before: selected.slice(0, at), after: selected.slice(at + present.length) };
  }

  function lineOf(offset) {
    const starts = text.lineStarts;
    return Math.max(0, prefixLength(starts.length, (i) => starts[i] <= offset) - 1);
  }

  // The DOM position `column` characters into present row `line` (0-based).
  function domPosition(line, column) {
    const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
    let row = first;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const value = node.nodeValue;
      let at = 0;
      while (row < line) {
        const nl = value.indexOf('\n', at);
        if (nl === -1) break;
        row++;
        at = nl + 1;
      }
      if (row < line) continue;
      if (column <= value.length - at) return { node, offset: at + column };
      column -= value.length - at;
    }
    return null;
  }

  scroller.addEventListener('scroll', onScroll, { passive: true });
  window.addEventListener('resize', onScroll);
  holder.replaceChildren(gapAbove, gapBelow);
  setGaps(0, 0);
  const ready = update();

  return {
    lineCount,
    ready,
    update,
    scaled: () => geometry().scaled,
    // Rows [first, last) (0-based) are in the page; the first of them stands at this viewport
    // offset. Rows are lines while nothing is folded.
    present: () => ({ first, last }),
    rowCount,
    // The 0-based line that row `row` shows, and the row that shows a line (a hidden line's is
    // its folded node's first line).
    lineOfRow,
    rowOfLine,
    presentTop: () => gapAbove.getBoundingClientRect().bottom,
    // The 1-based line at the viewport's top, and the scroll offset that puts a line there.
    // (One scroll pixel stands for several of the document's, and the offset read back may fall
    // short of the one set by a fraction of a pixel: half a scroll pixel is allowed for.)
    topLine() {
      const g = geometry();
      const t = blockScroll();
      const row = Math.min(rowCount() - 1, Math.floor(documentAt(t + 0.5, g) / g.h));
      return Math.min(lineCount, lineOfRow(Math.max(0, row)) + 1);
    },
    scrollTopFor(line) {
      const g = geometry();
      return linesTop() + offsetFor(rowOfLine(Math.max(1, line) - 1) * g.h, g);
    },
    // The map of rows to lines to show by (its folds may have changed), or null for one row a
    // line. The line at the viewport's top stays there (or its folded node's first line, when it
    // is hidden now); the rows present are fetched again.
    setRows(map, top = this.topLine()) {
      useRows(map);
      scroller.scrollTop = this.scrollTopFor(top);
      moved();
      return update();
    },
    contains: (node) => holder.contains(node),
    holdText,
    releaseText,

    // Matches over the whole document; null while its text is not there (find holds it while
    // open, and searches again when it comes).
    matches(query) {
      if (!text) return null;
      return matchRanges(text.marked, query);
    },

    // Brings a match's line into the page, then selects the match and centres it.
    async select(match) {
      if (!text) return;
      const documentLine = lineOf(match.start);
      const lineStart = text.lineStarts[documentLine];
      const before = text.marked.slice(lineStart, match.start);
      const column = before.length - before.split(BOUNDARY).length + 1;
      const length = match.end - match.start;
      // Find unfolds what it steps into.
      if (rows?.reveal(documentLine)) useRows(rows);
      const line = rowOfLine(documentLine);
      const g = geometry();
      scroller.scrollTop = Math.max(0, linesTop() + offsetFor(line * g.h - scroller.clientHeight / 2, g));
      // The move's own scroll may ask for lines meanwhile; in the end the line must be present.
      for (let tries = 0; tries < 3 && !(line >= first && line < last); tries++) await update(line);
      const start = domPosition(line, column);
      const end = domPosition(line, column + length);
      if (!start || !end) return;
      const range = document.createRange();
      range.setStart(start.node, start.offset);
      range.setEnd(end.node, end.offset);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    },

    // The reader selected everything: the text is fetched for the copy that usually follows, and
    // let go once the selection no longer takes in the view.
    selectedAll(selection) {
      if (closed || !takesInView(selection)) return;
      holdText('selection').catch(() => {});
      if (selectionWatch) return;
      selectionWatch = () => {
        if (!takesInView(window.getSelection())) releaseText('selection');
      };
      document.addEventListener('selectionchange', selectionWatch);
    },

    // What copying the selection gives when it takes in the whole view, with the lines present
    // standing for the whole document: `{ text }`, or `{ later }`, a promise of that text, while
    // the document's text is on its way. Null for any other selection.
    copyText(selection) {
      const around = aroundLines(selection);
      if (!around) return null;
      const whole = (t) => around.before + t.plain() + around.after;
      if (text) return { text: whole(text) };
      const later = holdText('copy').then((t) => {
        if (!t) throw new Error('the view was closed');
        return whole(t);
      });
      later.then(() => releaseText('copy'), () => releaseText('copy'));
      return { later };
    },

    // Printing lays out the whole document as plain text, then goes back to the window.
    printWhole() {
      if (!text) return false;
      holder.replaceChildren(document.createTextNode(text.plain()));
      return true;
    },
    afterPrint() {
      holder.replaceChildren(gapAbove, gapBelow);
      first = last = 0;
      setGaps(0, 0);
      moved();
      update();
    },

    close() {
      closed = true;
      for (const name of [...textHolders]) releaseText(name);
      text = null;
      textRequest = null;
      scroller.style.overflowAnchor = savedAnchor;
      holder.style.overflowAnchor = '';
      scroller.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
      if (frame !== null) cancelAnimationFrame(frame);
      if (restTimer !== null) clearTimeout(restTimer);
    },
  };
}

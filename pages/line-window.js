// Long JSON, YAML and text documents arrive from the program as an empty view with their line
// count (`data-line-count` on the view's outer element) instead of their whole markup. Only the
// lines near the viewport are in the page: they are fetched as balanced markup in ranges and put
// between two empty blocks that stand in for the lines above and below. Every line has the
// block's line height and lines never wrap, so the gaps keep the block exactly as tall as the
// whole document and the line model (block top + (line - 1) x line height) holds unchanged.
//
// What a reader does with the whole document goes through the document's text, fetched once:
// find searches it by the same rule as the page's text nodes (the program marks each element
// boundary with a NUL, which no query holds, so no match runs across two text nodes), and copying
// a selection that takes in the view gives the whole text in place of the lines present.

import { matchRanges } from './shared/find.js';

// Lines kept beyond each edge of the viewport, in screens; the window moves when the viewport
// comes within half of that of an edge.
const MARGIN_SCREENS = 1;
const MIN_MARGIN_LINES = 50;
const BOUNDARY = '\u0000';

// Where the lines go: the code element of a highlighted view, or the plain-text pre.
function linesHolder(view) {
  return view.querySelector('pre > code') || view.querySelector('pre.plain-text');
}

// The page's layout addresses heights up to about 33.5 million pixels; a view taller than this
// could not reach its last lines.
const MAX_BLOCK_HEIGHT = 30000000;

// The height of one line of a line block (its `pre`): the line model's unit.
export function lineHeightOf(block) {
  const style = getComputedStyle(block);
  const lineHeight = parseFloat(style.lineHeight);
  if (lineHeight > 0) return lineHeight;
  return 1.2 * (parseFloat(style.fontSize) || 16);
}

// How many lines a view in `root` can hold at its line height.
export function maxWindowedLines(root) {
  const block = linesHolder(root.querySelector('[data-line-count]')).closest('pre');
  return Math.floor(MAX_BLOCK_HEIGHT / lineHeightOf(block));
}

// The view's line count when `root` holds a windowed view, otherwise 0.
export function windowedLineCount(root) {
  const view = root.querySelector('[data-line-count]');
  return view ? Number(view.dataset.lineCount) || 0 : 0;
}

// `fetchLines(start, count)` answers the markup of lines [start, start + count) (0-based);
// `fetchText()` the document's text with element boundaries marked.
export function createLineWindow({ root, scroller, fetchLines, fetchText }) {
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
  let first = 0;  // lines [first, last) are present
  let last = 0;
  let wanted = null;  // the range last asked for
  let requests = 0;
  let latest = Promise.resolve(true);  // the newest request's answer
  let closed = false;
  let text = null;  // { marked, lineStarts, plain } once fetched
  let textRequest = null;

  const lineHeight = () => lineHeightOf(block);

  // Distance from the scroller's content top to the document's first line (the gap above starts there).
  function linesTop() {
    const box = scroller.getBoundingClientRect();
    return gapAbove.getBoundingClientRect().top - box.top - scroller.clientTop + scroller.scrollTop;
  }

  function setGaps(from, to) {
    const h = lineHeight();
    gapAbove.dataset.lines = String(from);  // the number the height stands for, exactly
    gapAbove.style.height = `${from * h}px`;
    gapBelow.style.height = `${(lineCount - to) * h}px`;
  }

  // The lines in or near the viewport.
  function neededRange() {
    const h = lineHeight();
    const top = Math.max(0, scroller.scrollTop - linesTop());
    const screen = Math.max(1, Math.ceil(scroller.clientHeight / h));
    const margin = Math.max(MIN_MARGIN_LINES, screen * MARGIN_SCREENS);
    const visibleFirst = Math.min(lineCount, Math.floor(top / h));
    const visibleLast = Math.min(lineCount, visibleFirst + screen + 1);
    return { visibleFirst, visibleLast, margin };
  }

  // Resolves once the lines asked for, or those of a later request, are in.
  function show(from, to) {
    const request = ++requests;
    wanted = { from, to };
    const shown = (async () => {
      const markup = await fetchLines(from, to - from);
      if (closed) return false;
      if (request !== requests) return latest;
      const range = document.createRange();
      range.selectNodeContents(holder);
      const lines = range.createContextualFragment(String(markup));
      setGaps(from, to);
      holder.replaceChildren(gapAbove, lines, gapBelow);
      first = from;
      last = to;
      return true;
    })();
    latest = shown;
    return shown;
  }

  // Brings the lines around the viewport (or around `line`, 0-based) into the page.
  function update(line = null) {
    if (closed) return Promise.resolve(false);
    const { visibleFirst, visibleLast, margin } = neededRange();
    const lo = line === null ? visibleFirst : line;
    const hi = line === null ? visibleLast : Math.min(lineCount, line + 1);
    const current = wanted || { from: first, to: last };
    const inside = lo >= current.from + (current.from > 0 ? margin / 2 : 0) &&
      hi <= current.to - (current.to < lineCount ? margin / 2 : 0);
    if (inside && last > first) return Promise.resolve(true);
    return show(Math.max(0, lo - margin), Math.min(lineCount, hi + margin));
  }

  let frame = null;
  const onScroll = () => {
    if (frame !== null) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      update();
    });
  };

  // The text, with each line's start and the plain text (no boundary marks) for copying.
  function loadText() {
    if (!textRequest) {
      textRequest = Promise.resolve(fetchText()).then((marked) => {
        marked = String(marked);
        const lineStarts = [0];
        for (let at = marked.indexOf('\n'); at !== -1; at = marked.indexOf('\n', at + 1)) lineStarts.push(at + 1);
        text = { marked, lineStarts, plain: marked.split(BOUNDARY).join('') };
        return text;
      });
      textRequest.catch(() => { textRequest = null; });
    }
    return textRequest;
  }

  function lineOf(offset) {
    const starts = text.lineStarts;
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  // The DOM position `column` characters into present line `line` (0-based).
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
  setGaps(0, 0);
  holder.replaceChildren(gapAbove, gapBelow);
  const ready = update();

  return {
    lineCount,
    ready,
    update,
    contains: (node) => holder.contains(node),
    loadText,

    // Matches over the whole document; empty until its text has arrived (it is asked for at
    // once, and find searches again when it comes).
    matches(query) {
      if (!text) return [];
      return matchRanges(text.marked, query);
    },

    // Brings a match's line into the page, then selects the match and centres it.
    async select(match) {
      if (!text) return;
      const line = lineOf(match.start);
      const lineStart = text.lineStarts[line];
      const before = text.marked.slice(lineStart, match.start);
      const column = before.length - before.split(BOUNDARY).length + 1;
      const length = match.end - match.start;
      const h = lineHeight();
      scroller.scrollTop = Math.max(0, linesTop() + line * h - scroller.clientHeight / 2);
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

    // What copying `selected` (the selection's text) gives when the selection takes in the whole
    // view: the lines present stand for the whole document.
    copyText(selection) {
      if (!text || selection.rangeCount === 0) return null;
      // All the text of the lines present selected: the selection takes in the view (the gaps,
      // being empty, are not always inside a selection that covers them).
      const range = selection.getRangeAt(0);
      const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
      const firstText = walker.nextNode();
      let lastText = firstText;
      for (let node = firstText; node; node = walker.nextNode()) lastText = node;
      if (!firstText || range.comparePoint(firstText, 0) !== 0 || range.comparePoint(lastText, lastText.length) !== 0) return null;
      const selected = String(selection);
      const present = holder.textContent;
      const at = present ? selected.indexOf(present) : -1;
      if (at === -1) return text.plain;
      return selected.slice(0, at) + text.plain + selected.slice(at + present.length);
    },

    // Printing lays out the whole document as plain text, then goes back to the window.
    printWhole() {
      if (!text) return false;
      holder.replaceChildren(document.createTextNode(text.plain));
      return true;
    },
    afterPrint() {
      holder.replaceChildren(gapAbove, gapBelow);
      wanted = null;
      first = last = 0;
      setGaps(0, 0);
      update();
    },

    close() {
      closed = true;
      scroller.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
      if (frame !== null) cancelAnimationFrame(frame);
    },
  };
}

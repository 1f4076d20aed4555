// A new rendering of the document shown (an edit saved, a change on disk) mostly repeats the old
// one. Its markup is compared with the old markup as text, and only the top-level nodes that differ
// are parsed and put in: parsing, comparing and measuring the whole rendering would cost more than
// the rest of the refresh together once a document reaches a hundred kilobytes.
//
// The top-level nodes are found in the markup itself, as the program's renderer writes it: every
// element closed in the order it was opened, no raw-text or foreign elements. Markup of any other
// shape, or whose parsed nodes do not come out as found, is not updated here. A long document's
// top-level nodes stand in chunks (chunks.js), which new nodes join where they go in.

import { insertTopLevel, shownNodes } from './chunks.js';

const LT = 0x3c;
const GT = 0x3e;
const SLASH = 0x2f;
const BANG = 0x21;
const DOUBLE_QUOTE = 0x22;
const SINGLE_QUOTE = 0x27;

const VOID_ELEMENTS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr']);
// Elements whose content the parser does not read as markup, or reads under other rules.
const OTHER_RULES = new Set(['iframe', 'math', 'noembed', 'noframes', 'noscript', 'plaintext', 'script', 'select', 'style', 'svg',
  'template', 'textarea', 'title', 'xmp']);

const CHUNK = 2048;

// Characters `a` and `b` have in common at their starts.
function commonStart(a, b) {
  const n = Math.min(a.length, b.length);
  let at = 0;
  while (at + CHUNK <= n && a.slice(at, at + CHUNK) === b.slice(at, at + CHUNK)) at += CHUNK;
  while (at < n && a.charCodeAt(at) === b.charCodeAt(at)) at++;
  return at;
}

// Characters `a` and `b` have in common at their ends, at most `limit`.
function commonEnd(a, b, limit) {
  let n = 0;
  while (n + CHUNK <= limit && a.slice(a.length - n - CHUNK, a.length - n) === b.slice(b.length - n - CHUNK, b.length - n)) n += CHUNK;
  while (n < limit && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n++;
  return n;
}

function isNameEnd(c) {
  return c === GT || c === SLASH || c === 0x20 || c === 0x0a || c === 0x09 || c === 0x0d || c === 0x0c || Number.isNaN(c);
}

function nameEndAt(markup, at) {
  let i = at;
  while (!isNameEnd(markup.charCodeAt(i))) i++;
  return i;
}

// The top-level nodes of `markup` from offset `from` (where one starts): their starts, and `end`,
// where the scan stopped: the markup's length, or the first start `x` for which `stopAt(x)` holds.
// Null for markup of another shape.
function topLevelNodes(markup, from = 0, stopAt = () => false) {
  const starts = [];
  const open = [];  // the names of the elements open
  const n = markup.length;
  let at = from;
  while (at < n) {
    const top = open.length === 0;
    if (top && stopAt(at)) return { starts, end: at };
    if (markup.charCodeAt(at) !== LT) {
      if (top) starts.push(at);
      at = markup.indexOf('<', at);
      if (at < 0) at = n;
      continue;
    }
    const next = markup.charCodeAt(at + 1);
    if (next === BANG) {
      if (!markup.startsWith('<!--', at)) return null;
      const close = markup.indexOf('-->', at + 4);
      if (close < 0) return null;
      if (top) starts.push(at);
      at = close + 3;
      continue;
    }
    const closing = next === SLASH;
    const nameStart = at + (closing ? 2 : 1);
    const first = markup.charCodeAt(nameStart) | 0x20;
    if (first < 0x61 || first > 0x7a) return null;
    const nameEnd = nameEndAt(markup, nameStart);
    // The tag ends at the first '>' outside its quoted values.
    let end = nameEnd;
    for (let quote = 0; end < n; end++) {
      const c = markup.charCodeAt(end);
      if (quote) {
        if (c === quote) quote = 0;
      } else if (c === DOUBLE_QUOTE || c === SINGLE_QUOTE) {
        quote = c;
      } else if (c === GT) {
        break;
      }
    }
    if (end >= n) return null;
    if (closing) {
      const name = open.pop();
      if (name === undefined || nameEnd - nameStart !== name.length || !markup.startsWith(name, nameStart)) return null;
    } else {
      const name = markup.slice(nameStart, nameEnd);
      const lower = name.toLowerCase();
      if (OTHER_RULES.has(lower)) return null;
      if (top) starts.push(at);
      if (!VOID_ELEMENTS.has(lower)) open.push(name);
    }
    at = end + 1;
  }
  return open.length === 0 ? { starts, end: n } : null;
}

// Whether `nodes` are, in order, the nodes of `markup` that start at starts[first] to
// starts[end - 1]: text, comment or element of that name.
function nodesMatch(nodes, markup, starts, first, end) {
  if (nodes.length !== end - first) return false;
  for (let i = first; i < end; i++) {
    const node = nodes[i - first];
    const at = starts[i];
    if (markup.charCodeAt(at) !== LT) {
      if (node.nodeType !== Node.TEXT_NODE) return false;
    } else if (markup.charCodeAt(at + 1) === BANG) {
      if (node.nodeType !== Node.COMMENT_NODE) return false;
    } else if (node.nodeType !== Node.ELEMENT_NODE || node.localName !== markup.slice(at + 1, nameEndAt(markup, at + 1)).toLowerCase()) {
      return false;
    }
  }
  return true;
}

// The top-level nodes of `markup` from offset `from` (where one starts) up to the first that starts
// at least `length` characters later, parsed as children of `content`: { fragment, starts, end }
// (`end` where the next node starts, or the markup's length). Null for markup of another shape.
export function parseTopLevel(content, markup, from, length) {
  const found = topLevelNodes(markup, from, (x) => x >= from + length);
  if (!found) return null;
  const range = document.createRange();
  range.selectNodeContents(content);
  const fragment = range.createContextualFragment(markup.slice(from, found.end));
  if (!nodesMatch(fragment.childNodes, markup, found.starts, 0, found.starts.length)) return null;
  return { fragment, starts: found.starts, end: found.end };
}

// The starts of the top-level nodes of `markup` (its length last) when `content` holds exactly its
// nodes; null otherwise.
export function nodeStarts(content, markup) {
  const found = topLevelNodes(markup);
  if (!found || !nodesMatch(shownNodes(content), markup, found.starts, 0, found.starts.length)) return null;
  found.starts.push(markup.length);
  return found.starts;
}

// Brings `content`, which holds the nodes of `old` (starting at `oldStarts`, from nodeStarts), to
// the nodes of `markup`: the nodes before the first difference and after the last stay, the ones
// between are parsed from their part of `markup`, handed to `prepare` and put in place of the old
// ones. Answers the starts of the nodes of `markup` (its length last), or null when the content is
// left as it was for the caller to replace whole.
export function updateRendering(content, old, oldStarts, markup, prepare = () => {}) {
  const count = oldStarts.length - 1;
  const nodes = shownNodes(content);
  if (nodes.length !== count) return null;
  const head = commonStart(old, markup);
  const tail = commonEnd(old, markup, Math.min(old.length, markup.length) - head);
  const shift = markup.length - old.length;
  // The old nodes that end before the first difference stay: elements and comments also when they
  // end right at it, text only before it, as it may run on in the new markup.
  let kept = 0;
  while (kept < count && (oldStarts[kept + 1] < head || (oldStarts[kept + 1] === head && old.charCodeAt(oldStarts[kept]) === LT))) kept++;
  const from = oldStarts[kept];
  // The new markup is read from there up to the first node that starts after the last difference
  // where an old node starts: from there on, the two are the same nodes.
  let same = kept;
  const found = topLevelNodes(markup, from, (x) => {
    if (x < markup.length - tail) return false;
    while (same < count && oldStarts[same] < x - shift) same++;
    return same < count && oldStarts[same] === x - shift;
  });
  if (!found) return null;
  if (found.end === markup.length) same = count;
  const range = document.createRange();
  range.selectNodeContents(content);
  const fragment = range.createContextualFragment(markup.slice(from, found.end));
  if (!nodesMatch(fragment.childNodes, markup, found.starts, 0, found.starts.length)) return null;
  prepare(fragment);
  const next = nodes[same] || null;
  for (let i = same - 1; i >= kept; i--) nodes[i].remove();
  insertTopLevel(content, fragment, next);
  return [...oldStarts.slice(0, kept), ...found.starts, ...oldStarts.slice(same).map((s) => s + shift)];
}

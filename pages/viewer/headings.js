// The headings of a rendered document and the anchors that links name them by. The library writes
// headings without ids; the anchors are the ones GitHub gives them, so a table of contents written
// for GitHub finds its headings here: the text in lower case, everything but letters, marks,
// digits, underscores, hyphens and spaces dropped, spaces turned to hyphens, and a repeated anchor
// numbered "-1", "-2", ... in reading order.

import { isChunk } from './chunks.js';

const DROPPED = /[^\p{L}\p{M}\p{Nd}\p{Pc}\- ]/gu;

// A function that gives each heading text of one document, in reading order, its anchor.
export function headingSlugger() {
  const repeats = new Map();  // anchor given -> how often its text has been repeated
  return (text) => {
    const base = text.toLowerCase().replace(DROPPED, '').replace(/ /g, '-');
    let slug = base;
    // A numbered anchor may itself be taken by a heading written that way: counting goes on.
    while (repeats.has(slug)) {
      const count = repeats.get(base) + 1;
      repeats.set(base, count);
      slug = `${base}-${count}`;
    }
    repeats.set(slug, 0);
    return slug;
  };
}

const HEADING_SELECTOR = 'h1, h2, h3, h4, h5, h6';
const HEADING_TAGS = new Set(['H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
// Blocks that never hold a heading: most of a long document's elements are in its paragraphs,
// tables and highlighted code, which the search of the headings passes over.
const NO_HEADINGS = new Set(['P', 'PRE', 'TABLE', 'HR']);

// The top-level block at or after `node` in reading order, entering a long document's chunks.
function blockFrom(node) {
  while (node && isChunk(node)) {
    if (!node.firstElementChild) return blockAfter(node);
    node = node.firstElementChild;
  }
  return node;
}

function blockAfter(node) {
  for (;;) {
    if (node.nextElementSibling) return blockFrom(node.nextElementSibling);
    node = node.parentElement;
    if (!node || !isChunk(node)) return null;
  }
}

// A heading's text as the reader wrote it: a typeset formula counts as its TeX, not as the glyphs
// and MathML it was typeset into.
function headingText(element) {
  if (!element.querySelector('.math[data-tex]')) return element.textContent;
  const copy = element.cloneNode(true);
  for (const formula of copy.querySelectorAll('.math[data-tex]')) formula.replaceWith(formula.dataset.tex);
  return copy.textContent;
}

// The headings under `root` found a stretch of its top-level blocks at a time, in reading order:
// `more(goOn)` searches while `goOn()` answers true and tells whether the search is done;
// `headings()` searches the rest at once and gives them all as { element, level (1 to 6), text }.
// Its own top-level headings are found and those in quotes, lists and footnotes. The blocks are
// to stay as they are while the search goes on.
export function headingSearch(root) {
  const found = [];
  let block = blockFrom(root.firstElementChild);
  const add = (element) => found.push({ element, level: Number(element.tagName[1]), text: headingText(element) });
  const step = () => {
    if (HEADING_TAGS.has(block.tagName)) add(block);
    else if (block.firstElementChild && !NO_HEADINGS.has(block.tagName) && !block.classList.contains('highlight')) {
      for (const heading of block.querySelectorAll(HEADING_SELECTOR)) add(heading);
    }
    block = blockAfter(block);
  };
  return {
    more(goOn) {
      while (block && goOn()) step();
      return block === null;
    },
    headings() {
      while (block) step();
      return found;
    },
  };
}

// Every heading under `root` in reading order: { element, level (1 to 6), text }.
export function documentHeadings(root) {
  return headingSearch(root).headings();
}

function decoded(fragment) {
  try {
    return decodeURIComponent(fragment);
  } catch (e) {
    return fragment;  // a stray "%" is taken as written
  }
}

// The heading of `headings` (a document's, in reading order) that has the anchor, or null. The
// anchors are given in reading order up to the one asked for.
function headingOfAnchor(headings, anchor) {
  const slug = headingSlugger();
  const heading = headings.find((h) => slug(h.text) === anchor);
  return heading ? heading.element : null;
}

// The prefix the library gives the ids and names an author writes in raw HTML, as GitHub does;
// a link names them without it.
const AUTHOR_PREFIX = 'user-content-';

// The element a link's fragment (without its "#") names under `root`: an element of that id (the
// footnotes and their references carry theirs), else an author's element of that id or an
// author's anchor of that name, else the heading of that anchor, as written or in lower case.
// Null when nothing has it.
export function fragmentTarget(root, fragment, headings) {
  const names = [...new Set([fragment, decoded(fragment)])];
  for (const name of names) {
    const found = root.querySelector(`[id="${CSS.escape(name)}"]`) ||
      root.querySelector(`[id="${CSS.escape(AUTHOR_PREFIX + name)}"], a[name="${CSS.escape(AUTHOR_PREFIX + name)}"]`);
    if (found) return found;
  }
  const wanted = names.at(-1);
  return headingOfAnchor(headings, wanted) || (wanted === wanted.toLowerCase() ? null : headingOfAnchor(headings, wanted.toLowerCase()));
}

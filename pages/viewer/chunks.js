// A long Markdown document's top-level nodes, grouped into chunks: `div.chunk` elements directly
// under the content, each holding a run of the rendering's top-level nodes in order. A chunk off
// screen is neither laid out nor painted (the "lazy-blocks" rules of the stylesheet) and holds the
// height it is given until it is laid out, and its real height after.
//
// Chunks rather than single blocks, because the browser's work in every frame grows with the
// number of such elements: scrolling the 3.3 MB Node.js API documentation (18,587 blocks) took
// frames of about 380 ms with each block on its own, about 22 ms in chunks of 64. Yet a chunk that
// comes into view is laid out whole: scrolling that document by 3,000 px a frame, 17 % of the
// frames took over 50 ms in chunks of 64, 8 % in chunks of 32 and 24 % in chunks of 8.
//
// A chunk holds its blocks' margins, so a chunk after the first starts at a block whose top margin
// is nothing and can gain nothing from its children (a paragraph with text, a code block): the
// space between two chunks is then the last block's bottom margin, as it is with no chunks.

import { prefixLength } from './sorted-search.js';

export const CHUNK_BLOCKS = 32;
// A chunk also closes once it holds this much text, for a chunk is laid out whole and text costs
// layout by its length: a paragraph of 20 MB took 75 s and 3.5 GB to lay out. The renderer writes
// no paragraph longer than half of this, so a run of long ones goes two to a chunk.
export const CHUNK_CHARS = 131072;
// And once it holds this many elements, at whatever block comes next, for elements cost layout
// too: 60 lists of 5,000 items, 32 lists to a chunk, took 111 s and 2.4 GB to show. A block that
// is not a paragraph or code may carry a top margin that its chunk then holds apart, a few pixels
// at most, for chunks that dense only. The densest chunk of the Node.js API documentation holds
// 3,805 elements.
export const CHUNK_ELEMENTS = 8192;

const OPENS_CHUNK = new Set(['P', 'PRE']);
const opensChunk = (node) => node.nodeType === Node.ELEMENT_NODE && node.firstChild !== null &&
  (OPENS_CHUNK.has(node.tagName) || (node.tagName === 'DIV' && node.classList.contains('highlight')));

// What each chunk's blocks come to, for the height it holds until it is laid out.
const estimates = new WeakMap();
// How many elements each chunk held as it was grouped: what bringing it into view costs, in style
// and layout.
const elementCounts = new WeakMap();

// Moves the nodes of `fragment` into chunks of at least CHUNK_BLOCKS elements or CHUNK_CHARS
// characters of text (the last may hold less), or up to CHUNK_ELEMENTS elements in all and the
// block that passes that. Each chunk holds, until it is laid out, the height of its elements as
// `estimator` adds them up (`start()` an empty estimate, `add(estimate, element)`,
// `height(estimate)`: a block-heights.js estimator). `last`, the last chunk of nodes grouped
// before (already in the page), takes the first nodes while it may, so a document grouped a part at
// a time falls into the chunks it would whole.
export function groupIntoChunks(fragment, estimator, last = null) {
  const chunks = [];
  let chunk = last;
  let blocks = last ? last.childElementCount : 0;
  let chars = last ? last.textContent.length : 0;
  let elements = last ? elementCounts.get(last) ?? last.getElementsByTagName('*').length : 0;
  let estimate = last ? estimates.get(last) : null;
  if (last && !estimate) estimates.set(last, (estimate = estimator.start()));
  const close = () => {
    if (chunk) chunk.style.setProperty('--block-size', `${Math.round(estimator.height(estimate))}px`);
  };
  for (let node = fragment.firstChild; node;) {
    const next = node.nextSibling;
    if (!chunk || ((blocks >= CHUNK_BLOCKS || chars >= CHUNK_CHARS) && opensChunk(node)) ||
        (elements >= CHUNK_ELEMENTS && node.nodeType === Node.ELEMENT_NODE)) {
      close();
      chunk = document.createElement('div');
      chunk.className = 'chunk';
      chunks.push(chunk);
      blocks = 0;
      chars = 0;
      elements = 0;
      estimate = estimator.start();
      estimates.set(chunk, estimate);
    }
    chars += node.textContent.length;
    if (node.nodeType === Node.ELEMENT_NODE) {
      blocks++;
      estimator.add(estimate, node);
      elements += 1 + node.getElementsByTagName('*').length;
      elementCounts.set(chunk, elements);
    }
    chunk.appendChild(node);
    node = next;
  }
  close();
  fragment.append(...chunks);
}

// Gives every chunk in `content` its height by `estimator` again, as for a new width. A chunk that
// has been laid out keeps the height it had then.
export function estimateChunks(content, estimator) {
  for (let chunk = content.firstElementChild; chunk; chunk = chunk.nextElementSibling) {
    const estimate = estimates.get(chunk);
    if (estimate) chunk.style.setProperty('--block-size', `${Math.round(estimator.height(estimate))}px`);
  }
}

export const isChunk = (node) => node.nodeType === Node.ELEMENT_NODE && node.classList.contains('chunk');

// The rendering's top-level nodes in `content`, in order: its children, or its chunks' children.
export function shownNodes(content) {
  const nodes = [];
  for (let node = content.firstChild; node; node = node.nextSibling) {
    if (isChunk(node)) nodes.push(...node.childNodes);
    else nodes.push(node);
  }
  return nodes;
}

// Puts the nodes of `fragment` in before top-level node `next` (null: after the last), in the
// chunk that holds `next`; and takes out chunks left empty, which would keep their old height.
export function insertTopLevel(content, fragment, next) {
  if (next) next.parentNode.insertBefore(fragment, next);
  else if (content.lastChild && isChunk(content.lastChild)) content.lastChild.appendChild(fragment);
  else content.appendChild(fragment);
  for (let node = content.firstChild; node;) {
    const after = node.nextSibling;
    if (isChunk(node) && !node.firstChild) node.remove();
    node = after;
  }
}

// Whether the top of `element` is at or above client coordinate `y`. Its chunk's box answers when
// the chunk lies wholly on one side of `y`: asking for the box of an element in a chunk that is not
// laid out lays the chunk out, which a search over a long document's headings would do for every
// chunk it looks into.
export function topReaches(element, y) {
  const chunk = element.parentElement?.closest('.chunk');
  if (chunk) {
    const box = chunk.getBoundingClientRect();
    if (box.top > y) return false;
    if (box.bottom <= y) return true;
  }
  return element.getBoundingClientRect().top <= y;
}

// Screens below the view whose chunks are laid out ahead of the reader.
const SCREENS_BELOW = 6;
// A chunk with this many elements is dense: bringing it into view costs a frame more than most.
// Of the 609 chunks of the Node.js API documentation, 3 are; the densest (3,805 elements, most of
// them one highlighted block) took 68–97 ms of work in the frame that showed it, 28–38 ms laid out
// before.
export const DENSE_ELEMENTS = 2500;
// Elements of dense chunks beyond reach that are laid out ahead, at most: their layout stays in
// memory. On that documentation (the 2 below its first screens, 6,515 elements) the settled view
// takes 20 MiB more.
export const DENSE_BUDGET = 10000;
// An idle period this short is left alone: laying a chunk out may take longer.
const IDLE_NEEDED_MS = 10;
// The view rests this long before chunks are laid out ahead of it. Laid out while the browser is
// still bringing in the chunks of a move, a chunk below the view made the view shift.
const REST_MS = 150;

// Lays out in idle time the chunks of `content` that the reader is about to scroll into in
// `scroller`, nearest first, one an idle period, once the view has rested; then the dense chunks
// further below, nearest first, while their budget lasts. A chunk laid out only as it comes into
// view holds up that frame, the more the more elements it holds. Only idle periods long enough are
// used, so a reader scrolling without pause is not held up by work ahead. Only chunks below the
// view: one laid out above it may change height, and the view would move under the reader (and
// tell the windows that follow it). Other chunks are left alone: all of that document laid out
// takes about 500 MB more. `wake()` tells it that chunks came in; `stop()` ends it.
export function layOutAhead(content, scroller) {
  const laidOut = new WeakSet();
  let denseLeft = DENSE_BUDGET;
  let idle = 0;
  let rest = 0;
  let stopped = false;

  // The nearest chunk in reach not laid out yet, else the nearest dense one below the view that
  // the budget allows, or null.
  const nextChunk = () => {
    const chunks = content.children;
    const view = scroller.getBoundingClientRect();
    const height = view.height || 1;
    // The first chunk whose bottom is below the view's.
    let i = prefixLength(chunks.length, (k) => chunks[k].getBoundingClientRect().bottom <= view.bottom);
    for (; i < chunks.length && chunks[i].getBoundingClientRect().top < view.bottom + SCREENS_BELOW * height; i++) {
      if (!laidOut.has(chunks[i])) return chunks[i];
    }
    for (; i < chunks.length; i++) {
      const elements = elementCounts.get(chunks[i]) ?? 0;
      if (elements >= DENSE_ELEMENTS && elements <= denseLeft && !laidOut.has(chunks[i])) {
        denseLeft -= elements;
        return chunks[i];
      }
    }
    return null;
  };

  const inIdleTime = (deadline) => {
    idle = 0;
    if (stopped || rest || !content.classList.contains('lazy-blocks')) return;
    if (deadline.timeRemaining() < IDLE_NEEDED_MS) {
      idle = requestIdleCallback(inIdleTime);
      return;
    }
    const chunk = nextChunk();
    if (!chunk || !isChunk(chunk)) return;
    laidOut.add(chunk);
    // Asking for a box inside a chunk that is not laid out lays the chunk out.
    chunk.firstElementChild?.getBoundingClientRect();
    idle = requestIdleCallback(inIdleTime);
  };

  const schedule = () => {
    if (!idle && !stopped) idle = requestIdleCallback(inIdleTime);
  };
  const afterRest = () => {
    clearTimeout(rest);
    rest = setTimeout(() => {
      rest = 0;
      schedule();
    }, REST_MS);
  };
  scroller.addEventListener('scroll', afterRest, { passive: true });
  afterRest();
  return {
    wake() {
      if (!rest) schedule();
    },
    stop() {
      stopped = true;
      cancelIdleCallback(idle);
      clearTimeout(rest);
      scroller.removeEventListener('scroll', afterRest);
    },
  };
}

// Long Markdown: the top-level blocks of a long document stand in chunks (chunks.js) that are laid
// out and painted only near the viewport. A chunk not yet laid out holds the height estimated
// from its blocks' text (block-heights.js), worked out again when the content's width changes;
// once laid out, it keeps its real height. The rendering goes in a part at a time
// (markup-parts.js); the content is marked busy until all of it is in.
//
// The module owns the parts still to come, what waits for the whole document, the chunks' height
// estimator and the work that lays chunks out ahead of the reader.

import { blockEstimator } from './block-heights.js';
import { estimateChunks, groupIntoChunks, isChunk, layOutAhead } from './chunks.js';
import { showInParts } from './markup-parts.js';

// Markup from this length on is laid out lazily. Putting in the first 100 top-level blocks of the
// Node.js API documentation (165,000 characters) paints as soon either way; 200 blocks (516,000
// characters) take about 106 ms laid out at once against 26 ms lazily, 10,000 blocks (7 MB)
// 2.8 s against 0.48 s.
export const LAZY_MARKUP_LENGTH = 250000;

// `content` holds the rendering; `scroller` scrolls it.
export function createLongMarkdown({ content, scroller }) {
  let rest = null;  // the parts of the rendering still to be put in
  let whenWhole = [];  // what waits for all of it
  let heights = null;  // the estimator of the chunks shown
  let ahead = null;  // what lays them out ahead

  // The chunks take heights for the content's new width.
  const resizes = new ResizeObserver((entries) => {
    if (!heights || !content.classList.contains('lazy-blocks')) return;
    if (heights.setWidth(entries.at(-1).contentRect.width)) estimateChunks(content, heights);
  });

  function show(markup) {
    content.classList.add('lazy-blocks');
    const estimator = blockEstimator(content);
    heights = estimator;
    resizes.observe(content);
    ahead?.stop();
    ahead = layOutAhead(content, scroller);
    const shown = { parts: null, whole: false };
    shown.parts = showInParts(content, markup, {
      prepare(fragment, following) {
        const last = following ? content.lastElementChild : null;
        groupIntoChunks(fragment, estimator, last && isChunk(last) ? last : null);
      },
      done() {
        shown.whole = true;  // also when all of it went in with the first part
        if (shown.parts === null || rest !== shown.parts) return;
        rest = null;
        content.removeAttribute('aria-busy');
        ahead.wake();
        const waiting = whenWhole;
        whenWhole = [];
        for (const run of waiting) run();
      },
    });
    if (shown.whole) return;
    rest = shown.parts;
    content.setAttribute('aria-busy', 'true');
  }

  return {
    show,
    // The content is laid out at once from now on: nothing is laid out ahead.
    laidOutAtOnce() {
      content.classList.remove('lazy-blocks');
      ahead?.stop();
      ahead = null;
    },
    // Whether parts of the rendering shown are still to come in.
    comingIn: () => rest !== null,
    // Puts in the rest now, for what needs all of it.
    finish() {
      rest?.finish();
    },
    // Runs `run` once the whole rendering shown is in the page.
    afterWhole(run) {
      if (rest) whenWhole.push(run);
      else run();
    },
    // The rendering shown is being replaced: the rest of it is no longer wanted.
    drop() {
      if (!rest) return;
      rest.cancel();
      content.removeAttribute('aria-busy');
      rest = null;
      whenWhole = [];
    },
    // A reader scrolling towards the end of the parts in gets the next ones without waiting for
    // idle time.
    moreAhead() {
      rest?.more(() => scroller.scrollTop + 3 * scroller.clientHeight > scroller.scrollHeight);
    },
  };
}

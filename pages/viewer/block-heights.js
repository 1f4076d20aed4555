// Estimated heights of a long document's blocks, which the chunks not yet laid out hold
// (chunks.js). An estimate is made from a block's text in the stylesheet's measures: body text
// 1.5 lines high, code at 85 % of the font size and 1.45 lines high with 16 px of padding around it,
// headings 1.25 lines high at their own sizes with 24 px above them, and 16 px of margin below
// every block.
//
// Text wraps at the content's width, and that width changes: a window's page is laid out 100 px
// wide until the window is shown at its size, and readers resize windows. Estimated at 100 px, the
// Node.js API documentation came to 4.8 million px against 1.8 million laid out, and every chunk
// that came into view shrank and drew the next ones in with it. So an estimate keeps the room
// that does not depend on the width apart from its lines of wrapping text, and gives its height at
// the width last set.

const HEADING_SCALE = { H1: 2, H2: 1.5, H3: 1.25, H4: 1, H5: 0.875, H6: 0.85 };
const MARGIN = 16;

// The lines of a code block's text, a final line break ending the last line rather than
// starting another; counted without splitting the text, which a long document has much of.
function lineCount(text) {
  let breaks = 0;
  for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) breaks++;
  return text.endsWith('\n') ? breaks : breaks + 1;
}

// The width that text wraps at in `content`: its content box.
function textWidthOf(content) {
  const style = getComputedStyle(content);
  return content.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
}

// An estimator for the blocks of `content`, in its font, at its present width.
export function blockEstimator(content) {
  const style = getComputedStyle(content);
  const fontSize = parseFloat(style.fontSize) || 16;
  const context = document.createElement('canvas').getContext('2d');
  context.font = `${fontSize}px ${style.fontFamily}`;
  const sample = 'Estimates the average width of a letter in running text.';
  const charWidth = context.measureText(sample).width / sample.length || fontSize / 2;
  const codeLine = fontSize * 0.85 * 1.45;
  const bodyLine = fontSize * 1.5;
  let width = 0;

  const estimator = {
    // Sets the width that text wraps at (below 100 px it counts as 100); whether it changed.
    setWidth(textWidth) {
      const was = width;
      width = Math.max(100, textWidth);
      return width !== was;
    },
    // An empty estimate: room that does not depend on the width, and for each run of wrapping
    // text its width on one line, its line height and the fewest lines it takes.
    start: () => ({ fixed: 0, wraps: [] }),
    // Adds the room of `block` to `estimate`.
    add(estimate, block) {
      const text = block.textContent;
      const wrap = (scale, lineHeight, fewest) => estimate.wraps.push(text.length * charWidth * scale, lineHeight, fewest);
      if (block.tagName === 'PRE' || block.classList.contains('highlight')) {
        estimate.fixed += lineCount(text) * codeLine + 32 + MARGIN;
      } else if (Object.hasOwn(HEADING_SCALE, block.tagName)) {
        const scale = HEADING_SCALE[block.tagName];
        wrap(scale, fontSize * scale * 1.25, 0);
        estimate.fixed += 24 + MARGIN;
      } else if (block.tagName === 'TABLE') {
        estimate.fixed += block.rows.length * (bodyLine + 13) + MARGIN;
      } else {
        // Lists, quotes and footnotes: at least a line for each item and paragraph they hold.
        wrap(1, bodyLine, block.querySelectorAll('li, p, dt, dd').length);
        estimate.fixed += MARGIN;
      }
    },
    // The height of `estimate` at the width set.
    height(estimate) {
      let height = estimate.fixed;
      const { wraps } = estimate;
      for (let i = 0; i < wraps.length; i += 3) height += Math.max(wraps[i + 2], Math.ceil(wraps[i] / width)) * wraps[i + 1];
      return height;
    },
  };
  estimator.setWidth(textWidthOf(content));
  return estimator;
}

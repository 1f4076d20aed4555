// The link mark beside a heading of a Markdown document, as GitHub shows one: while the pointer is
// over a heading (or over its mark) a mark stands in the margin to its left, and a click on the
// mark jumps to the heading. One mark serves every heading; it lives beside the document, never in
// it, so that the document's text, its headings' anchors and its top-level blocks stay as written.
// It stands in the window's frame where the heading is, and goes when the view scrolls, until the
// pointer moves again.

const HEADINGS = 'h1, h2, h3, h4, h5, h6';
// The mark's size and its gap to the heading, as the stylesheet sets them (.heading-mark).
const MARK_SIZE = 20;
const GAP = 4;

const LINK_ICON =
  '<svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" aria-hidden="true">' +
  '<path d="M6.5 9.5a3 3 0 0 0 4.2 0l2.3-2.3a3 3 0 0 0-4.2-4.2l-.9.9"/><path d="M9.5 6.5a3 3 0 0 0-4.2 0L3 8.8a3 3 0 0 0 4.2 4.2l.9-.9"/></svg>';

// `content` holds the document and sits in `scroller`, which scrolls it;
// `isMarkdown()` tells whether a Markdown document is shown; `jump(element)` scrolls to one.
export function createHeadingMarks({ content, scroller, isMarkdown, jump }) {
  const mark = document.createElement('a');
  mark.className = 'heading-mark';
  mark.href = '#';
  mark.setAttribute('aria-label', 'Link to this heading');
  mark.innerHTML = LINK_ICON;
  mark.hidden = true;
  document.body.appendChild(mark);
  let heading = null;  // the heading the mark stands beside

  function headingAt(node) {
    const found = node instanceof Element ? node.closest(HEADINGS) : null;
    return found && content.contains(found) && !found.closest('.welcome-message') ? found : null;
  }

  function show(element) {
    const box = element.getBoundingClientRect();
    const lineHeight = parseFloat(getComputedStyle(element).lineHeight) || box.height;
    const top = box.top + Math.max(0, (Math.min(lineHeight, box.height) - MARK_SIZE) / 2);
    // A heading whose first line is scrolled under the toolbar gets no mark.
    if (top < scroller.getBoundingClientRect().top) return;
    heading = element;
    mark.style.left = `${box.left - MARK_SIZE - GAP}px`;
    mark.style.top = `${top}px`;
    mark.hidden = false;
  }

  function hide() {
    heading = null;
    mark.hidden = true;
  }

  // Whether the pointer, going to `node`, stays with the shown heading or its mark.
  const staysWith = (node) => node instanceof Node && (mark.contains(node) || (heading !== null && heading.contains(node)));

  // On every move, not only on entering an element: a scroll hides the mark while the pointer
  // stays over the same heading.
  content.addEventListener('mousemove', (event) => {
    if (heading && heading.contains(event.target)) return;
    const found = isMarkdown() ? headingAt(event.target) : null;
    if (found) show(found);
  });
  content.addEventListener('mouseout', (event) => {
    if (heading && !staysWith(event.relatedTarget)) hide();
  });
  mark.addEventListener('mouseout', (event) => {
    if (!staysWith(event.relatedTarget)) hide();
  });
  scroller.addEventListener('scroll', () => {
    if (heading) hide();
  }, { passive: true });
  mark.addEventListener('click', (event) => {
    event.preventDefault();
    if (heading && heading.isConnected) jump(heading);
  });

  return {
    // A new document is shown: the mark's heading is gone.
    documentChanged: hide,
  };
}

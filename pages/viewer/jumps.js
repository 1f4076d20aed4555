// Jumps within the shown document. A jump is an ordinary scroll of the view, so the scroll
// exchange announces it as it announces the reader's own scrolling.

// The room left above an element brought to the top of the view.
const ROOM_ABOVE = 8;
// A long document's blocks take their real heights a frame or two after the view reaches them;
// the jump holds once the element stays in place for this many frames in a row.
const STEADY_FRAMES = 3;
const MAX_FRAMES = 40;

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

let jumps = 0;

// Where the scroller's top must be for `element` to stand at the top of its view, as far as the
// scroll range allows.
function topFor(scroller, element) {
  const offset = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top - scroller.clientTop - ROOM_ABOVE;
  const range = scroller.scrollHeight - scroller.clientHeight;
  return Math.min(range, Math.max(0, scroller.scrollTop + offset));
}

// Scrolls `scroller` until `element` stands at the top of its view; resolves once it stays there.
// In a long document laid out lazily, the blocks around the new position grow or shrink from their
// estimated heights to their real ones after the move, which shifts the element: the position is
// corrected frame by frame until it holds. A later jump ends an earlier one's corrections.
export async function scrollToElement(scroller, element) {
  const jump = ++jumps;
  let steady = 0;
  for (let frame = 0; frame < MAX_FRAMES && steady < STEADY_FRAMES; frame++) {
    const top = topFor(scroller, element);
    if (Math.abs(top - scroller.scrollTop) < 1) {
      steady += 1;
    } else {
      steady = 0;
      scroller.scrollTop = top;
    }
    await nextFrame();
    if (jump !== jumps || !element.isConnected) return;
  }
}

// Scrolls to the start of the document.
export function scrollToStart(scroller) {
  jumps += 1;
  scroller.scrollTop = 0;
}

// Scroll linking between the windows of one file. Each page moves a scroller (an element with
// scrollTop, scrollHeight and clientHeight) and states its position as an anchor: a kind with a
// 1-based top line, or with a fraction of the scroll range from 0 to 1. The page's own moves are
// never announced, so an applied position does not travel back to the window it came from.

import { Commands } from './protocol.js';

export function scrollRange(scroller) {
  return Math.max(1, scroller.scrollHeight - scroller.clientHeight);
}

export function scrollFraction(scroller) {
  return Math.min(1, Math.max(0, scroller.scrollTop / scrollRange(scroller)));
}

// Runs the page's own moves of the scroller and tells them apart from the reader's.
export function scrollGuard(scroller) {
  let active = false;
  let moves = 0;
  let movedTo = 0;  // where the last move left the scroller
  const guard = {
    moveTo(top) {
      active = true;
      scroller.scrollTop = top;
      movedTo = scroller.scrollTop;
      // The scroll event of this move is dispatched with the next frame, after a zero-delay timer
      // would already have run: the flag is cleared once that frame's scroll events are through.
      const move = ++moves;
      requestAnimationFrame(() => setTimeout(() => {
        if (move === moves) active = false;
      }, 0));
    },
    moveToFraction(fraction) {
      guard.moveTo(fraction * scrollRange(scroller));
    },
    // Within the frame of a move, a position other than the one it set is the reader's own
    // scroll, which the others must still follow.
    isOwnMove: () => active && Math.abs(scroller.scrollTop - movedTo) < 1,
  };
  return guard;
}

// The message sent as "scroll-sync".
export function scrollPayload(source, filePath, anchor) {
  return {
    source,
    file_path: filePath,
    kind: anchor.kind,
    line: anchor.line ?? null,
    percent: anchor.percent ?? null,
  };
}

// Announces the reader's scrolling once per frame. `linkedPath()` is the file whose windows
// follow, or null while this page does not lead them; `anchor()` is the position to send.
export function announceScrolling({ bridge, scroller, guard, linkedPath, anchor }) {
  let frame = null;
  scroller.addEventListener('scroll', () => {
    if (!linkedPath() || guard.isOwnMove()) return;
    if (frame !== null) cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => {
      frame = null;
      const path = linkedPath();
      if (!path || guard.isOwnMove()) return;
      const at = anchor();
      if (!at) return;
      bridge.invoke(Commands.broadcastScrollSync, { payload: scrollPayload(bridge.currentWindow.label, path, at) })
        .catch((err) => console.warn('Failed to broadcast scroll sync:', err));
    });
  }, { passive: true });
}

// The scroll message of an event, when it comes from another window and is about this file.
export function scrollMessageFor(event, label, filePath) {
  const message = (event && event.payload) || {};
  if (message.source === label || message.file_path !== filePath) return null;
  return message;
}

// Moves to the message's line where the page follows lines of the message's kind, else to its
// fraction.
export function followScrollMessage(message, { followsLines, toLine, toFraction }) {
  if (followsLines(message.kind) && typeof message.line === 'number') toLine(message.line);
  else if (typeof message.percent === 'number') toFraction(message.percent);
}

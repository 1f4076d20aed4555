// A long rendering is put in a part at a time: the first part at once, so that the reader sees the
// start of the document without waiting for the whole of it to be parsed (3 MB of Markdown make
// 13 MB of markup, about half a second of parsing), and the rest in idle time, the page answering
// the reader between parts. Parts end where a top-level node starts (rendering-update.js finds
// them in the markup), so the nodes put in are the ones the whole markup parses into.
//
// Whatever needs the whole document (find, jumps, the outline, scroll fractions, printing, an
// update in place) calls `finish()` first, which puts in what is left there and then.

import { parseTopLevel } from './rendering-update.js';

// Characters of markup in the first part: a few screens of the densest markup, highlighted code.
const FIRST_PART = 128 * 1024;
// Characters of markup in each later part: a few milliseconds of parsing.
const PART = 64 * 1024;
// An idle period keeps parts coming while this many milliseconds of it are left.
const IDLE_MARGIN_MS = 4;

// Puts `markup` into `content` in place of what it holds. `prepare(fragment, following)` readies
// each part before it goes in (`following`: the parts before it are in the page); `done()` is
// called once the whole markup is in, unless `cancel()` came first.
export function showInParts(content, markup, { prepare, done }) {
  let at = 0;
  let idle = 0;
  let over = false;

  // Puts in the nodes of the next `length` characters or so, or (`length` null) all that is left:
  // from where a top-level node starts, the rest parses into the nodes it would in the whole.
  const putIn = (length) => {
    const following = at > 0;
    const part = length === null ? null : parseTopLevel(content, markup, at, length);
    let fragment;
    if (part) {
      fragment = part.fragment;
      at = part.end;
    } else {
      // Also markup of another shape goes in whole from here.
      const range = document.createRange();
      range.selectNodeContents(content);
      fragment = range.createContextualFragment(markup.slice(at));
      at = markup.length;
    }
    prepare(fragment, following);
    if (following) content.append(fragment);
    else content.replaceChildren(fragment);
  };

  const end = () => {
    if (over) return;
    over = true;
    cancelIdleCallback(idle);
    done();
  };

  const inIdleTime = (deadline) => {
    idle = 0;
    do putIn(PART); while (at < markup.length && deadline.timeRemaining() > IDLE_MARGIN_MS);
    if (at < markup.length) idle = requestIdleCallback(inIdleTime, { timeout: 100 });
    else end();
  };

  putIn(FIRST_PART);
  if (at < markup.length) idle = requestIdleCallback(inIdleTime, { timeout: 100 });
  else end();

  return {
    // Puts in the rest now.
    finish() {
      if (over) return;
      if (at < markup.length) putIn(null);
      end();
    },
    // Puts in parts while `wanted()` holds and some are left.
    more(wanted) {
      while (!over && at < markup.length && wanted()) putIn(PART);
      if (at >= markup.length) end();
    },
    // The markup is no longer to be shown: no more parts.
    cancel() {
      over = true;
      cancelIdleCallback(idle);
    },
  };
}

// Links and jumps in the shown document. A click on a link of the document: the library keeps a
// relative or fragment target as written in data-target (its href is "#"); a fragment is a jump
// within the page, anything else a link to another file, resolved by the backend against the
// shown document's folder. Any other link is an address on the web, handed to the desktop's
// opener. A jump goes to an element of the fragment's id (footnotes and their references), else
// to the heading of that anchor; an empty fragment or "top" goes to the start, as in a browser.
// The view scrolls; the address of the page stays as it is.
//
// The headings of a Markdown document shown are searched for in idle time, a slice of its blocks
// at a time, so that the outline and the first jump have them at once (a 3 MB document's take
// about 50 ms) and no slice holds up the reader. Asked for earlier, the rest are found there and
// then. The module owns those headings and their search.

import { openDocumentLink } from './document-links.js';
import { fragmentTarget, headingSearch } from './headings.js';
import { scrollToElement, scrollToStart } from './jumps.js';

export function isAllowedExternalUrl(href) {
  try {
    const url = new URL(href, 'http://localhost/');
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch (e) {
    return false;
  }
}

// `content` holds the document, `scroller` scrolls it; `document()` is the shown document's
// { path, kind }; `whole()` puts in all of a long rendering and `afterWhole(run)` runs `run` once
// all of it is in.
export function createNavigation({ bridge, content, scroller, document: shown, whole, afterWhole }) {
  let headings = null;  // the headings of the document shown, once found
  let search = null;  // the idle-time search under way

  function searchWhenIdle() {
    search = shown().kind === 'markdown' ? headingSearch(content) : null;
    const mine = search;
    const slice = (deadline) => {
      if (search !== mine) return;
      if (!mine.more(() => deadline.timeRemaining() > 1)) {
        requestIdleCallback(slice);
        return;
      }
      headings = mine.headings();
      search = null;
    };
    if (mine) requestIdleCallback(slice);
  }

  function headingsOfDocument() {
    whole();
    if (!headings) headings = (search || headingSearch(content)).headings();
    search = null;
    return headings;
  }

  function jumpToElement(element) {
    whole();
    return scrollToElement(scroller, element);
  }

  function jumpToFragment(fragment) {
    const target = fragmentTarget(content, fragment, headingsOfDocument());
    if (target) return jumpToElement(target).then(() => true);
    if (fragment === '' || fragment.toLowerCase() === 'top') {
      scrollToStart(scroller);
      return Promise.resolve(true);
    }
    console.log(`[DEBUG] No target in the document for #${fragment}`);
    return Promise.resolve(false);
  }

  function openExternalLink(href) {
    if (!isAllowedExternalUrl(href)) return;
    bridge.opener.openUrl(href).catch((err) => console.error('Failed to open external link:', err));
  }

  function followLink(link) {
    const target = link.getAttribute('data-target');
    if (target === null) openExternalLink(link.getAttribute('href') || '');
    else if (target.startsWith('#')) jumpToFragment(target.slice(1));
    else if (shown().path) openDocumentLink(bridge, shown().path, target);
  }

  content.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link) return;
    event.preventDefault();
    followLink(link);
  });

  return {
    // A new rendering is shown: its headings are searched for once all of it is in.
    documentChanged() {
      headings = null;
      search = null;
      afterWhole(searchWhenIdle);
    },
    headings: headingsOfDocument,
    jumpToElement,
    jumpToFragment,
  };
}

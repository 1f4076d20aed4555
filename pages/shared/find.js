// Find in page: the overlay (built on first use), the list of matches and the stepping through
// them. What is searched is a text source that the page hands in:
//   matches(query)    every match, in reading order (each source finds them with matchRanges), or
//                     null while the source is still getting its text: the counter then shows
//                     that the search is under way, and `searchAgain()` makes it once the text came
//   select(match)     selects a match and brings it into view
//   clearSelection()  drops the selection that find made
//   selectedText()    the reader's selection, which opening the overlay takes as the query
//   opened(), closed() (optional) the overlay was shown, hidden: a source may get its text ready
//                     and let it go

import { element } from './elements.js';

// Where the query occurs in the text, ignoring case; matches may overlap.
export function matchRanges(text, query) {
  const needle = query.toLowerCase();
  const hay = text.toLowerCase();
  const ranges = [];
  for (let at = hay.indexOf(needle); at !== -1; at = hay.indexOf(needle, at + 1)) {
    ranges.push({ start: at, end: at + needle.length });
  }
  return ranges;
}

// `buttonType`, when given, is put on the overlay's buttons as their type attribute, as the
// page writes its own buttons. Closing gives the keyboard focus back to where it was when the
// overlay opened, or to `returnFocus()` when that is gone.
export function createFind(source, { buttonType, returnFocus = () => {} } = {}) {
  let overlay = null;
  let refocus = null;  // where the focus was when the overlay took it
  let results = [];
  let current = -1;
  let lastQuery = '';
  let visible = false;
  let waiting = false;  // the last search waits for the source's text

  const byId = (id) => document.getElementById(id);

  function ensureOverlay() {
    if (overlay) return overlay;
    // A query is not prose: it is never marked as misspelt.
    const input = element('input', { type: 'text', id: 'find-input', className: 'find-input', placeholder: 'Find...', spellcheck: false });
    const count = element('span', { id: 'find-count', className: 'find-count' });
    const button = (id, textContent, title, onClick) => element('button', {
      type: buttonType, id, className: 'find-btn', textContent, title, onClick,
    });
    const box = element('div', { className: 'find-overlay' }, [
      input,
      count,
      button('find-prev', '\u2191', 'Previous', () => previous()),
      button('find-next', '\u2193', 'Next', () => next()),
      button('find-close', '\u2715', 'Close', () => close()),
    ]);
    // Each control is named for what it does; the arrows alone say nothing to a screen reader.
    box.setAttribute('role', 'search');
    input.setAttribute('aria-label', 'Find');
    for (const control of box.querySelectorAll('button')) control.setAttribute('aria-label', control.title);
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        if (event.shiftKey) previous();
        else next();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        close();
      }
    });
    document.body.appendChild(box);
    overlay = box;
    return box;
  }

  function updateCount() {
    const count = byId('find-count');
    if (!count) return;
    if (waiting) count.textContent = '\u2026';
    else count.textContent = results.length === 0 ? '' : `${current + 1}/${results.length}`;
  }

  function clearResults() {
    results = [];
    current = -1;
    waiting = false;
    source.clearSelection();
    updateCount();
  }

  function showCurrent() {
    const match = results[current];
    if (!match) return;
    source.select(match);
    updateCount();
  }

  function search(query) {
    if (!query || !query.trim()) {
      clearResults();
      return;
    }
    lastQuery = query;
    results = [];
    current = -1;
    source.clearSelection();
    const found = source.matches(query);
    waiting = found === null;
    results = found || [];
    updateCount();
    if (results.length > 0) {
      current = 0;
      showCurrent();
    }
  }

  // A query other than the last one searched, or one without matches, is searched afresh.
  function step(direction) {
    const input = byId('find-input');
    const query = input ? input.value : '';
    if (query !== lastQuery || results.length === 0 || waiting) {
      search(query);
      return;
    }
    const n = results.length;
    if (direction > 0) current = (current + 1) % n;
    else current = current <= 0 ? n - 1 : current - 1;
    showCurrent();
  }

  function open() {
    const box = ensureOverlay();
    const active = document.activeElement;
    if (!box.contains(active)) refocus = active && active !== document.body ? active : null;
    box.classList.add('show');
    visible = true;
    source.opened?.();
    const input = byId('find-input');
    const selected = source.selectedText();
    if (selected) input.value = selected;
    input.focus();
    input.select();
  }

  function close() {
    const hadFocus = overlay !== null && overlay.contains(document.activeElement);
    if (overlay) overlay.classList.remove('show');
    visible = false;
    clearResults();
    source.closed?.();
    const back = refocus;
    refocus = null;
    // The focus the reader moved elsewhere meanwhile stays where they put it.
    if (!hadFocus && document.activeElement !== document.body) return;
    if (back && back.isConnected) back.focus({ preventScroll: true });
    else returnFocus();
  }

  const next = () => step(1);
  const previous = () => step(-1);

  return {
    open,
    close,
    toggle() {
      if (visible) close();
      else open();
    },
    search,
    // The source's text came or changed: the last search, waiting or shown, is made again.
    searchAgain() {
      if (visible && lastQuery && (waiting || results.length > 0)) search(lastQuery);
    },
    next,
    previous,
  };
}

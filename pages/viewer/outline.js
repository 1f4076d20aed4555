// The outline: a panel beside a Markdown document listing its headings, indented by level. A click
// or Enter on an entry scrolls to its heading; the heading whose section is at the top of the view
// is marked as the reader scrolls. Up, Down, Home, End, Page Up and Page Down move between the
// entries; Escape closes the panel. The entries are listed when the panel is shown, and again for
// each new rendering of the document while it is.
//
// A long document has thousands of headings: only the entries within the list's view (and a few
// around it) are in the page, one row high each and placed by their position in the list, so
// opening the panel costs the same for any number of headings once they are found.

import { topReaches } from './chunks.js';
import { prefixLength } from './sorted-search.js';

// The line below the view's top that a heading has to reach to count as the section read.
const READING_LINE = 12;
// The height of an entry, as the stylesheet sets it (.outline-item).
const ROW_HEIGHT = 26;
// Entries kept in the page beyond each end of the list's view.
const OVERSCAN = 10;
const PAGE_STEP = 10;

// `panel` holds `list`, whose only child is `rows`; `button` toggles them; `scroller` scrolls the
// document; `headings()` gives the shown document's headings in reading order, as
// { element, level, text }; `jump(element)` scrolls to one and resolves once it has landed.
export function createOutline({ panel, list, rows, button, scroller, headings, jump }) {
  let wanted = false;  // the reader has the panel open (for every Markdown document of the window)
  let available = false;  // a Markdown document is shown
  let entries = null;  // [{ element, depth, title }] of the shown document, while the panel shows it
  const inPage = new Map();  // entry index -> its row, for the entries in the page
  let cursor = 0;  // the entry that has, or gets, the keyboard focus
  let marked = -1;
  let pinned = null;  // the entry jumped to, marked while the view stays where the jump left it
  let refocus = null;  // where the focus was when the panel took it
  let markFrame = null;
  let rowFrame = null;

  const shown = () => wanted && available;

  function listEntries() {
    const found = headings();
    const top = found.reduce((least, h) => Math.min(least, h.level), 6);
    entries = found.map((h) => ({ element: h.element, depth: h.level - top, title: h.text.replace(/\s+/g, ' ').trim() }));
    inPage.clear();
    rows.replaceChildren();
    rows.style.height = `${entries.length * ROW_HEIGHT}px`;
    if (entries.length === 0) {
      const empty = document.createElement('li');
      empty.className = 'outline-empty';
      empty.setAttribute('role', 'none');
      empty.textContent = 'No headings';
      rows.append(empty);
    }
    cursor = 0;
    marked = -1;
    pinned = null;
    list.scrollTop = 0;
    placeRows();
  }

  function rowFor(index) {
    const entry = entries[index];
    const item = document.createElement('li');
    item.className = `outline-item depth-${entry.depth}`;
    item.setAttribute('role', 'treeitem');
    item.setAttribute('aria-level', String(entry.depth + 1));
    item.setAttribute('aria-setsize', String(entries.length));
    item.setAttribute('aria-posinset', String(index + 1));
    item.tabIndex = index === cursor ? 0 : -1;
    item.dataset.index = String(index);
    item.style.top = `${index * ROW_HEIGHT}px`;
    item.textContent = entry.title || 'Untitled heading';
    if (!entry.title) item.classList.add('untitled');
    if (index === marked) {
      item.classList.add('current');
      item.setAttribute('aria-current', 'location');
    }
    return item;
  }

  // Puts in the page the rows within the list's view and around it, with the entry of the
  // keyboard focus and the marked one, in reading order; takes out the others.
  function placeRows() {
    if (!entries) return;
    const from = Math.max(0, Math.floor(list.scrollTop / ROW_HEIGHT) - OVERSCAN);
    const to = Math.min(entries.length, Math.ceil((list.scrollTop + list.clientHeight) / ROW_HEIGHT) + OVERSCAN);
    const wantedRows = new Set();
    for (let i = from; i < to; i++) wantedRows.add(i);
    for (const i of [cursor, marked]) if (i >= 0 && i < entries.length) wantedRows.add(i);
    for (const [index, item] of inPage) {
      if (wantedRows.has(index)) continue;
      item.remove();
      inPage.delete(index);
    }
    const order = [...inPage.keys()].sort((a, b) => a - b);
    let next = 0;
    for (const index of [...wantedRows].sort((a, b) => a - b)) {
      while (next < order.length && order[next] < index) next++;
      if (inPage.has(index)) continue;
      const item = rowFor(index);
      rows.insertBefore(item, next < order.length ? inPage.get(order[next]) : null);
      inPage.set(index, item);
    }
  }

  list.addEventListener('scroll', () => {
    if (rowFrame !== null) return;
    rowFrame = requestAnimationFrame(() => {
      rowFrame = null;
      placeRows();
    });
  }, { passive: true });

  // Scrolls the list, not the document, until the entry is within its view.
  function reveal(index) {
    const top = index * ROW_HEIGHT;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (top + ROW_HEIGHT > list.scrollTop + list.clientHeight) list.scrollTop = top + ROW_HEIGHT - list.clientHeight;
    placeRows();
  }

  // The entry of the section at the top of the view: the last heading that has reached the
  // reading line (the headings stand in reading order, so a binary search finds it), or the first
  // heading while none has.
  function sectionAtTop() {
    if (pinned && (pinned.at === null || Math.abs(scroller.scrollTop - pinned.at) < 1)) return pinned.index;
    pinned = null;
    const line = scroller.getBoundingClientRect().top + scroller.clientTop + READING_LINE;
    if (entries.length === 0) return -1;
    return Math.max(0, prefixLength(entries.length, (i) => topReaches(entries[i].element, line)) - 1);
  }

  function mark(index) {
    if (index === marked) return;
    const old = inPage.get(marked);
    if (old) {
      old.classList.remove('current');
      old.removeAttribute('aria-current');
    }
    marked = index;
    if (index < 0) return;
    reveal(index);
    const item = inPage.get(index);
    item.classList.add('current');
    item.setAttribute('aria-current', 'location');
  }

  function markSection() {
    if (shown() && entries) mark(sectionAtTop());
  }

  // Scrolling, and a new width that moves the text, change the section read.
  const markSoon = () => {
    if (!shown() || markFrame !== null) return;
    markFrame = requestAnimationFrame(() => {
      markFrame = null;
      markSection();
    });
  };
  scroller.addEventListener('scroll', markSoon, { passive: true });
  window.addEventListener('resize', markSoon);

  // Moves the keyboard focus to an entry; the entry focused is the one Tab comes back to.
  function focusEntry(index) {
    if (!entries || entries.length === 0) {
      list.focus();
      return;
    }
    const old = inPage.get(cursor);
    if (old) old.tabIndex = -1;
    cursor = Math.max(0, Math.min(entries.length - 1, index));
    reveal(cursor);
    const item = inPage.get(cursor);
    item.tabIndex = 0;
    item.focus({ preventScroll: true });
  }

  async function go(index) {
    const entry = entries?.[index];
    if (!entry) return;
    const pin = { index, at: null };
    pinned = pin;
    mark(index);
    await jump(entry.element);
    if (pinned === pin) pin.at = scroller.scrollTop;
  }

  const indexOf = (target) => {
    const item = target instanceof Element ? target.closest('.outline-item') : null;
    return item && rows.contains(item) ? Number(item.dataset.index) : -1;
  };

  // An entry cut short by the panel's width shows its whole title on hover.
  rows.addEventListener('mouseover', (event) => {
    const item = inPage.get(indexOf(event.target));
    if (item && !item.title && item.scrollWidth > item.clientWidth) item.title = item.textContent;
  });

  rows.addEventListener('click', (event) => {
    const index = indexOf(event.target);
    if (index < 0) return;
    focusEntry(index);
    go(index);
  });

  panel.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
      return;
    }
    const at = indexOf(document.activeElement);
    const from = at < 0 ? cursor : at;
    const last = (entries?.length ?? 0) - 1;
    const moves = {
      ArrowDown: () => focusEntry(from + 1),
      ArrowUp: () => focusEntry(from - 1),
      Home: () => focusEntry(0),
      End: () => focusEntry(last),
      PageDown: () => focusEntry(from + PAGE_STEP),
      PageUp: () => focusEntry(from - PAGE_STEP),
      Enter: () => go(from),
      ' ': () => go(from),
    };
    if (!Object.hasOwn(moves, event.key)) return;
    event.preventDefault();
    moves[event.key]();
  });

  function update() {
    const show = shown();
    panel.classList.toggle('show', show);
    button.hidden = !available;
    button.setAttribute('aria-pressed', String(show));
    if (!show) {
      // A hidden panel lets go of its entries, and of the keyboard focus.
      if (panel.contains(document.activeElement)) restoreFocus();
      entries = null;
      inPage.clear();
      rows.replaceChildren();
      return;
    }
    if (!entries) {
      listEntries();
      markSection();
    }
  }

  function restoreFocus() {
    const back = refocus;
    refocus = null;
    if (back && back.isConnected && !panel.contains(back)) back.focus({ preventScroll: true });
    else document.activeElement?.blur();
  }

  function open() {
    wanted = true;
    update();
    if (!shown()) return;
    if (!panel.contains(document.activeElement)) refocus = document.activeElement;
    focusEntry(Math.max(0, marked));
  }

  function close() {
    wanted = false;
    update();
  }

  return {
    toggle: () => (shown() ? close() : open()),
    // Whether a Markdown document is shown: the panel and its button are there for those only.
    setAvailable(value) {
      available = value;
      update();
    },
    // A new rendering of the document is in the page: its headings are listed afresh.
    documentChanged() {
      if (!entries) return;
      const focused = indexOf(document.activeElement);
      entries = null;
      update();
      if (focused >= 0) focusEntry(focused);
    },
  };
}

// The outline: a panel beside a Markdown document listing its headings, indented by level. A click
// or Enter on an entry scrolls to its heading; the heading whose section is at the top of the view
// is marked as the reader scrolls. Up, Down, Home, End, Page Up and Page Down move between the
// entries; Escape closes the panel. The entries are built when the panel is shown, and again for
// each new rendering of the document while it is.

// The line below the view's top that a heading has to reach to count as the section read.
const READING_LINE = 12;
const PAGE_STEP = 10;

// `panel` holds `list`; `button` toggles them; `scroller` scrolls the document; `headings()` gives
// the shown document's headings in reading order; `jump(element)` scrolls to one and resolves once
// it has landed.
export function createOutline({ panel, list, button, scroller, headings, jump }) {
  let wanted = false;  // the reader has the panel open (for every Markdown document of the window)
  let available = false;  // a Markdown document is shown
  let entries = null;  // [{ element, item }] of the shown document, while the panel shows it
  let marked = -1;
  let pinned = null;  // the entry jumped to, marked while the view stays where the jump left it
  let refocus = null;  // where the focus was when the panel took it
  let frame = null;

  const shown = () => wanted && available;

  function build() {
    const found = headings();
    const top = found.reduce((least, h) => Math.min(least, h.level), 6);
    const items = document.createDocumentFragment();
    entries = found.map((heading, index) => {
      const item = document.createElement('li');
      item.className = `outline-item depth-${heading.level - top}`;
      item.setAttribute('role', 'treeitem');
      item.setAttribute('aria-level', String(heading.level - top + 1));
      item.tabIndex = index === 0 ? 0 : -1;
      item.dataset.index = String(index);
      const text = heading.text.replace(/\s+/g, ' ').trim();
      item.textContent = text || 'Untitled heading';
      if (!text) item.classList.add('untitled');
      items.append(item);
      return { element: heading.element, item };
    });
    if (entries.length === 0) {
      const empty = document.createElement('li');
      empty.className = 'outline-empty';
      empty.textContent = 'No headings';
      items.append(empty);
    }
    list.replaceChildren(items);
    marked = -1;
    pinned = null;
  }

  // The entry of the section at the top of the view: the last heading that has reached the
  // reading line (the headings stand in reading order, so a binary search finds it), or the first
  // heading while none has.
  function sectionAtTop() {
    if (pinned && (pinned.at === null || Math.abs(scroller.scrollTop - pinned.at) < 1)) return pinned.index;
    pinned = null;
    const line = scroller.getBoundingClientRect().top + scroller.clientTop + READING_LINE;
    let low = 0;
    let high = entries.length - 1;
    let found = entries.length > 0 ? 0 : -1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      if (entries[middle].element.getBoundingClientRect().top <= line) {
        found = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    return found;
  }

  // Keeps `item` within the list's view, scrolling the list only.
  function reveal(item) {
    const top = item.offsetTop;
    const bottom = top + item.offsetHeight;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
  }

  function mark(index) {
    if (index === marked) return;
    const old = entries[marked]?.item;
    if (old) {
      old.classList.remove('current');
      old.removeAttribute('aria-current');
    }
    marked = index;
    const item = entries[index]?.item;
    if (!item) return;
    item.classList.add('current');
    item.setAttribute('aria-current', 'location');
    reveal(item);
  }

  function markSection() {
    if (shown() && entries) mark(sectionAtTop());
  }

  scroller.addEventListener('scroll', () => {
    if (!shown() || frame !== null) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      markSection();
    });
  }, { passive: true });

  // Moves the keyboard focus to an entry; the entry focused is the one Tab comes back to.
  function focusEntry(index) {
    if (!entries || entries.length === 0) {
      list.focus();
      return;
    }
    const item = entries[Math.max(0, Math.min(entries.length - 1, index))].item;
    for (const other of list.querySelectorAll('.outline-item[tabindex="0"]')) other.tabIndex = -1;
    item.tabIndex = 0;
    item.focus({ preventScroll: true });
    reveal(item);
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
    return item && list.contains(item) ? Number(item.dataset.index) : -1;
  };

  list.addEventListener('click', (event) => {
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
    const from = at < 0 ? Math.max(0, marked) : at;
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
      list.replaceChildren();
      return;
    }
    if (!entries) {
      build();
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
    toggle: () => (wanted && shown() ? close() : open()),
    isShown: shown,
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

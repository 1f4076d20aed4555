// The long line document shown (JSON, YAML or text that comes as an empty view: line-window.js)
// and what holds its whole text. Find holds the text while its overlay is open; copying a
// selection that takes in the view gives the whole text, and printing prints all of it, although
// only the lines near the viewport are in the page. The text is fetched when the reader selects
// everything, and before printing.
//
// The module owns the line window, the window whose text find holds and the window laid out
// whole for a print.

import { Commands } from '../shared/protocol.js';
import { createLineWindow, windowedLineCount } from './line-window.js';
import { lineCountOf } from './line-numbers.js';
import { showNotice } from './notice.js';

// `scroller` scrolls the document; `findOpen()` tells whether the find overlay is open;
// `textForFind()` is called when the text find waits for has come; `moved()` when the lines in
// the page, or where they stand, change.
export function createLineDocument({ bridge, scroller, findOpen, textForFind, moved = () => {} }) {
  let lineWindow = null;
  let findHolds = null;  // the line window whose text find holds
  let printing = null;  // the line window laid out whole for a print, from its start to its end

  // A search made before the text came, or made in the document that it replaces, is made again
  // when it comes.
  function holdForFind() {
    const shown = lineWindow;
    if (!shown || findHolds === shown) return;
    findHolds?.releaseText('find');
    findHolds = shown;
    shown.holdText('find').then((text) => {
      if (text && shown === lineWindow) textForFind();
    }, (err) => {
      if (findHolds === shown) findHolds = null;
      console.error('Failed to load the document text:', err);
    });
  }

  // A copy made before the text came cannot wait inside the copy event: the clipboard is emptied
  // rather than given the lines present as if they were the document, and the whole text is
  // written through the asynchronous clipboard when it comes. The web view refuses that write
  // once the window has lost the focus: the reader is told.
  function copyWhenTextComes(later) {
    const notice = showNotice('Copying the whole document\u2026', { shownMs: 60000 });
    later.then((text) => navigator.clipboard.writeText(text)).then(
      () => notice.dismiss(),
      (err) => {
        console.error('Failed to copy the whole document:', err);
        showNotice('The whole document could not be copied.');
      },
    );
  }

  return {
    // The window over the lines of `content`'s view, when it is one; none otherwise. `canonical`:
    // the view shows a JSON or YAML document's canonical form.
    show(content, path, theme, canonical = false) {
      if (lineWindow) lineWindow.close();
      lineWindow = null;
      const count = windowedLineCount(content);
      if (count === 0) return;
      const form = canonical ? { canonical: true } : {};
      lineWindow = createLineWindow({
        root: content,
        scroller,
        fetchLines: (start, count) => bridge.invoke(Commands.getViewLines, { path, theme, start, count, ...form }),
        fetchText: () => bridge.invoke(Commands.getViewText, { path, theme, ...form }),
        moved,
      });
      // The whole text is fetched when find, a selection of everything or printing needs it.
      if (findOpen()) holdForFind();
    },
    // Shows `content`'s whole view as a window over its lines instead, so that its rows can
    // fold; the window once its first lines are in.
    async windowWhole(content, path, theme, canonical = false) {
      const view = content.querySelector('.highlight');
      const holder = view?.querySelector('pre > code');
      if (!view || !holder || view.dataset.lineCount) return lineWindow;
      view.dataset.lineCount = String(lineCountOf(holder.textContent));
      holder.replaceChildren();
      this.show(content, path, theme, canonical);
      await lineWindow?.ready;
      return lineWindow;
    },
    // The line window shown, or null.
    shown: () => lineWindow,
    holdForFind,
    releaseForFind() {
      findHolds?.releaseText('find');
      findHolds = null;
    },
    // Find's matches in the whole text; null while it has not come.
    matches(query) {
      const matches = lineWindow.matches(query);
      if (matches === null) holdForFind();
      return matches;
    },
    // Selecting everything gets the text ready for the copy that usually follows.
    selectedAll(selection) {
      lineWindow?.selectedAll(selection);
    },
    // A copy event: true when the copy was taken here.
    copy(event) {
      const copied = lineWindow?.copyText(window.getSelection());
      if (!copied) return false;
      event.preventDefault();
      if (copied.text !== undefined) event.clipboardData.setData('text/plain', copied.text);
      else copyWhenTextComes(copied.later);
      return true;
    },
    beforePrint() {
      printing = lineWindow?.printWhole() ? lineWindow : null;
    },
    afterPrint() {
      if (printing && printing === lineWindow) printing.afterPrint();
      printing?.releaseText('print');
      printing = null;
    },
    // Prints a line document: its text is fetched before the print starts, and let go once the
    // print is over (the web view starts it within `window.print()` and may end it later). Without
    // its text the document is not printed, as the lines present would pass for the whole of it.
    async print() {
      const shown = lineWindow;
      try {
        await shown.holdText('print');
        if (shown === lineWindow) window.print();
      } catch (err) {
        console.error('Failed to load the document text:', err);
        showNotice('The document could not be printed: its text did not load.');
      }
      if (printing !== shown) shown.releaseText('print');
    },
  };
}

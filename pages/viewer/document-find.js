// Find in the shown document: a line document's whole text (line-document.js), else the page's
// text nodes of the document, searched node by node.

import { createFind, matchRanges } from '../shared/find.js';

// `content` holds the document; `lines` is the line document; `whole()` puts in all of a long
// rendering; `returnFocus()` gives the keyboard back to the document when find closes.
export function createDocumentFind({ content, lines, whole, returnFocus }) {
  const documentText = {
    opened: () => lines.holdForFind(),
    closed: () => lines.releaseForFind(),
    matches(query) {
      if (lines.shown()) return lines.matches(query);
      whole();
      const matches = [];
      const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const { start, end } of matchRanges(node.nodeValue, query)) matches.push({ node, start, end });
      }
      return matches;
    },
    select(match) {
      const lineWindow = lines.shown();
      if (lineWindow) {
        lineWindow.select(match).catch((err) => console.error('Failed to show the match:', err));
        return;
      }
      try {
        const range = document.createRange();
        range.setStart(match.node, match.start);
        range.setEnd(match.node, Math.min(match.end, match.node.length));
        const selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
        const holder = match.node.parentElement;
        // A smooth scroll aims at where the match is when it starts; in a lazily laid-out document
        // the blocks that it passes grow to their real heights on the way and leave it short.
        const lazy = content.classList.contains('lazy-blocks');
        if (holder) holder.scrollIntoView({ behavior: lazy ? 'auto' : 'smooth', block: 'center' });
      } catch (e) {
        // The match belongs to a document that has since been replaced.
      }
    },
    clearSelection() {
      const selection = window.getSelection();
      if (selection) selection.removeAllRanges();
    },
    selectedText: () => String(window.getSelection() || ''),
  };
  return createFind(documentText, { returnFocus });
}

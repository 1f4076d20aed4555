// Find in the shown document: a line document's whole text (line-document.js), else the page's
// text nodes of the document, searched node by node.

import { createFind, matchRanges } from '../shared/find.js';

const MATHML = 'http://www.w3.org/1998/Math/MathML';
const MATHML_KEPT = new Set(['math', 'semantics', 'annotation']);

// The text a reader can find: not stylesheets (a diagram carries its own), not what is hidden (a
// drawn diagram's code), and of a typeset formula only its TeX source, not the glyphs drawn for it
// nor their MathML twins, which would find each formula three times.
function findable(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) return NodeFilter.FILTER_ACCEPT;
  if (node.localName === 'style' || node.hidden) return NodeFilter.FILTER_REJECT;
  if (node.namespaceURI === MATHML) return MATHML_KEPT.has(node.localName) ? NodeFilter.FILTER_SKIP : NodeFilter.FILTER_REJECT;
  if (node.classList.contains('katex-html')) return NodeFilter.FILTER_REJECT;
  return NodeFilter.FILTER_SKIP;
}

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
      // Only a document with typeset formulas or drawn diagrams needs its elements looked at.
      const typeset = content.querySelector('.math[data-tex], pre.diagram') !== null;
      const walker = typeset ? document.createTreeWalker(content, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT, findable)
        : document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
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

// The document shown in the window: its path and kind, the markup put into the content element,
// and where the reader is in it. Opening a document renders it (or has the program serve a PDF)
// and shows the result; a newer open takes over from one still under way, whose result is then dropped, so
// the path and the kind shown always belong to one document. A document shown again (a refresh,
// a followed change) keeps the reader's place: a top line for line documents (JSON, YAML, text),
// a scroll fraction for the rest.
//
// The module owns the document's path, kind and markup, the starts of a Markdown rendering's
// top-level nodes, whether the last load failed and the last good place. A PDF is served once, at an
// address that ends in its file name, which the engine's PDF viewer shows as its title.

import { Commands } from '../shared/protocol.js';
import { kindOfPath } from '../shared/document-kinds.js';
import { scrollFraction } from '../shared/scroll-link.js';
import { lineHeightOf } from './line-window.js';
import { LAZY_MARKUP_LENGTH } from './long-markdown.js';
import { nodeStarts, updateRendering } from './rendering-update.js';

const LINE_KINDS = ['json', 'yaml', 'txt'];

// A document that takes longer than this (ms) to appear shows its name over a moving line in the
// meantime, in a window that is shown for it; quicker documents show nothing of it.
const LOADING_DELAY_MS = 300;

function escapeHtml(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#039;');
}

export function baseName(path) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

const errorMessage = (err, fallback) => (typeof err === 'string' ? err : (err && err.message) || fallback);

function errorBlock(message) {
  return `<div class="markdown-body"><pre style="color: var(--danger); white-space: pre-wrap;">${escapeHtml(message)}</pre></div>`;
}

// `content` holds the document and `scroller` scrolls it, its programmatic moves through
// `moves`; `theme()` is the theme shown; `canonical(kind)` whether a JSON or YAML document is
// shown in its canonical form; `longMarkdown`, `lines`, `navigation` and `outline` are
// the viewer's modules for what the document holds; `shown(path, kind, content)` runs once a
// document is in, `showWindow()` shows the window.
export function createShownDocument({
  bridge, content, scroller, moves, theme, canonical, longMarkdown, lines, navigation, outline, shown: afterShown, showWindow,
}) {
  let path = null;
  let kind = 'markdown';
  // The markup most recently put into the content element, exactly as it arrived, the path of
  // the document it showed and whether that was its canonical form (a windowed view's markup is
  // the same in both forms when they have as many lines).
  let markup = null;
  let markupPath = null;
  let markupCanonical = false;
  // Where the top-level nodes of a shown Markdown rendering start in its markup, once known.
  let starts = null;
  // Whether the shown markup is the error block of a failed load, and where the reader was in the
  // last good view of the same document, to go back there once the file reads again.
  let failed = false;
  let lastGoodAnchor = null;
  let opens = 0;  // opens begun; only the latest one shows what it loaded

  function codeBlock() {
    if (kind === 'json' || kind === 'yaml') return content.querySelector('.highlight pre');
    if (kind === 'txt') return content.querySelector('pre.plain-text');
    return null;
  }

  // Distance from the scroller's inner top edge to the block's top with the scroller at the top.
  function blockTop(block) {
    const box = scroller.getBoundingClientRect();
    return block.getBoundingClientRect().top - box.top - scroller.clientTop + scroller.scrollTop;
  }

  // A scaled or folded window answers for lines itself; otherwise a line is one line height down
  // the block.
  const byRows = (lineWindow) => Boolean(lineWindow) && (lineWindow.scaled() || lineWindow.rowCount() !== lineWindow.lineCount);

  function anchor() {
    if (LINE_KINDS.includes(kind)) {
      const block = codeBlock();
      if (!block) return null;
      const lineWindow = lines.shown();
      if (byRows(lineWindow)) return { kind, line: lineWindow.topLine() };
      const line = Math.floor(Math.max(0, scroller.scrollTop - blockTop(block)) / lineHeightOf(block)) + 1;
      return { kind, line };
    }
    longMarkdown.finish();
    return { kind: 'markdown', percent: scrollFraction(scroller) };
  }

  function scrollToLine(line) {
    const block = codeBlock();
    if (!block) return;
    // Rounded up to a whole pixel: the scroller snaps its offset, and an offset a fraction of a
    // pixel short of the line would read back as the line above, moving the view up on every reload.
    const lineWindow = lines.shown();
    if (byRows(lineWindow)) {
      moves.moveTo(Math.ceil(lineWindow.scrollTopFor(line)));
      return;
    }
    moves.moveTo(Math.ceil(blockTop(block) + (Math.max(1, line) - 1) * lineHeightOf(block)));
  }

  function scrollToFraction(fraction) {
    longMarkdown.finish();
    moves.moveToFraction(fraction);
  }

  async function load(target, targetKind) {
    if (targetKind === 'pdf') {
      try {
        return { pdf: String(await bridge.invoke(Commands.viewPdf, { path: target })) };
      } catch (err) {
        console.log('[DEBUG] Failed to load PDF bytes:', err);
        return { markup: errorBlock(errorMessage(err, 'Failed to open PDF')), failed: true };
      }
    }
    try {
      // The viewer resolves the document's own links and images itself, so it asks for their targets.
      const form = canonical(targetKind) ? { canonical: true } : {};
      const html = await bridge.invoke(Commands.renderFileToHtml, { path: target, theme: theme(), targets: true, ...form });
      return { markup: String(html) };
    } catch (err) {
      console.log('[DEBUG] render_file_to_html failed:', err);
      return { markup: errorBlock(errorMessage(err, 'Failed to render file')), failed: true };
    }
  }

  function pdfMarkup(address) {
    return `<embed class="pdf-embed" src="${escapeHtml(address)}" type="application/pdf">`;
  }

  // Puts in the nodes of a new rendering of the Markdown shown that differ from the old ones; the
  // starts of its top-level nodes when done, null when the content is to be replaced whole. The old
  // rendering's starts are found when it is first updated.
  function updatedStarts(next) {
    const oldStarts = starts || nodeStarts(content, markup);
    if (!oldStarts) return null;
    return updateRendering(content, markup, oldStarts, next);
  }

  // Whether the nodes shown stayed where they were: the same document, updated in place.
  function showMarkup(next) {
    // The parsed form of a document never serialises back to the text it came from, so markup
    // that equals what was last put in counts as identical without serialising the content. A new
    // rendering of the same document is compared with the old one as text instead.
    // The other form of the document shown is put in anew, even when its markup is the same.
    const formChanged = markupPath === path && markupCanonical !== canonical(kind);
    const sameDocument = markupPath === path && !formChanged;
    if (next === markup && !formChanged) return sameDocument;
    if (sameDocument) longMarkdown.finish();
    else longMarkdown.drop();
    if (!sameDocument && !formChanged && content.innerHTML === next) {
      markup = next;
      starts = null;
      return false;
    }
    const lazy = kind === 'markdown' && next.length >= LAZY_MARKUP_LENGTH;
    const sameLayout = sameDocument && content.classList.contains('lazy-blocks') === lazy;
    starts = sameLayout && kind === 'markdown' ? updatedStarts(next) : null;
    if (!starts && lazy) {
      longMarkdown.show(next);
    } else if (!starts) {
      const range = document.createRange();
      range.selectNodeContents(content);
      const fragment = range.createContextualFragment(next);
      longMarkdown.laidOutAtOnce();
      content.replaceChildren(fragment);
    }
    markup = next;
    markupPath = path;
    markupCanonical = canonical(kind);
    lines.show(content, path, theme(), canonical(kind));
    navigation.documentChanged();
    outline.documentChanged();
    return starts !== null;
  }

  function loadingIndicator(target) {
    let indicator = null;
    const timer = setTimeout(() => {
      indicator = document.createElement('div');
      indicator.className = 'loading-indicator';
      indicator.setAttribute('role', 'status');
      const label = document.createElement('div');
      label.className = 'loading-label';
      label.textContent = `Loading ${baseName(target)}`;
      const line = document.createElement('div');
      line.className = 'loading-line';
      indicator.append(label, line);
      document.body.appendChild(indicator);
      document.body.classList.add('loading');
      showWindow();
    }, LOADING_DELAY_MS);
    return {
      remove() {
        clearTimeout(timer);
        if (!indicator) return;
        indicator.remove();
        document.body.classList.remove('loading');
      },
    };
  }

  // `following`: a refresh for a followed file, which keeps the view where it is when the document
  // shown is updated in place (the reader's lines stay put, also when text comes in above them); a
  // document back after a failure goes to its last good place. Resolves once the document is
  // shown, or once a newer open has taken over.
  async function open(target, { following = false } = {}) {
    const ticket = ++opens;
    const targetKind = kindOfPath(target);
    const sameFile = path !== null && path === target;
    const keptInPlace = following && sameFile && !failed;
    const place = targetKind !== 'pdf' && sameFile ? (failed ? lastGoodAnchor : anchor()) : null;

    const loading = loadingIndicator(target);
    let loaded;
    try {
      loaded = await load(target, targetKind);
    } finally {
      loading.remove();
    }
    if (ticket !== opens) return false;
    if (loaded.failed && !(sameFile && failed)) lastGoodAnchor = place;
    failed = Boolean(loaded.failed);
    // The path and the kind change together, before the markup, which may fetch the rest of its lines.
    path = target;
    kind = targetKind;
    const isPdf = loaded.pdf !== undefined;
    const inPlace = showMarkup(isPdf ? pdfMarkup(loaded.pdf) : loaded.markup);
    document.body.classList.toggle('pdf-mode', isPdf);
    afterShown(target, isPdf ? 'pdf' : kind);

    if (place && !(keptInPlace && inPlace)) {
      if (LINE_KINDS.includes(place.kind) && typeof place.line === 'number') scrollToLine(place.line);
      else if (typeof place.percent === 'number') scrollToFraction(place.percent);
    }
    return true;
  }

  return {
    path: () => path,
    kind: () => kind,
    // Whether the document shown is the error of a load that failed.
    failed: () => failed,
    open,
    anchor,
    scrollToLine,
    scrollToFraction,
    // An editor refreshes this window after each save: where the nodes of the shown rendering start
    // is found while the page is idle, not in the first refresh.
    prepareUpdates() {
      requestIdleCallback(() => {
        if (!starts && !longMarkdown.comingIn() && kind === 'markdown' && markup !== null) starts = nodeStarts(content, markup);
      });
    },
    // The window is closing.
    close() {
      document.body.classList.remove('pdf-mode');
    },
  };
}

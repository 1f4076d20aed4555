// Folding a JSON document's objects and arrays and a YAML document's blocks: markers beside the lines that open them (buttons
// with aria-expanded and a name, reached by the keyboard and screen readers), and keys that fold
// or unfold the node at the caret or under the pointer, fold all and unfold all. The program reads
// the nodes once from the view's layout (first and last line, kind, count), so the page folds the
// largest documents without their text. A whole view becomes a window over its lines when the
// reader first folds, so that small documents look as they did while nothing is folded. Folds
// stay put over a refresh that keeps the nodes where they were.
//
// The module owns the nodes and their folds (through fold-rows.js), the marker gutter and the
// folds kept for the next showing of the same document.

import { Commands } from '../shared/protocol.js';
import { createFoldRows, foldSummary, parseFoldNodes, Kinds } from './fold-rows.js';
import { lineHeightOf } from './line-window.js';
import { lineCountOf } from './line-numbers.js';
import { showNotice } from './notice.js';

const FOLDING_KINDS = Object.freeze(['json', 'yaml']);

// `content` holds the document; `shown()` is { path, kind, theme, canonical } of the document
// shown; `lines` the line document (line-document.js); `actedLine()` the 0-based line at the caret
// or under the pointer, or null.
export function createFolding({ bridge, content, shown, lines, actedLine }) {
  let rows = null;  // the fold map of the document shown, once its nodes have come
  let loading = null;  // the nodes' request for the document shown
  let ticket = 0;
  let gutter = null;
  let kept = null;  // { key, lineCount, spans }: the folds to put back when the same document shows again

  const applies = () => FOLDING_KINDS.includes(shown().kind);
  const block = () => content.querySelector('.highlight > pre');
  const keyOf = ({ path, canonical }) => `${path}\u0000${canonical ? 'canonical' : 'written'}`;

  function lineCount() {
    const lineWindow = lines.shown();
    if (lineWindow) return lineWindow.lineCount;
    const holder = block()?.querySelector(':scope > code');
    return holder ? lineCountOf(holder.textContent) : 0;
  }

  function load() {
    const target = shown();
    const mine = ++ticket;
    const form = target.canonical ? { canonical: true } : {};
    loading = Promise.resolve(bridge.invoke(Commands.getDataFolds, { path: target.path, theme: target.theme, ...form }))
      .then((text) => {
        if (mine !== ticket) return null;
        rows = createFoldRows(lineCount(), parseFoldNodes(text ?? ''), { openerOnLine: target.kind === 'json' });
        return rows;
      }, (err) => {
        console.error('Failed to read the foldable nodes:', err);
        return null;
      });
    return loading;
  }

  // The rows' folds go to the page, the line at the viewport's top staying there (or its folded
  // node's first line): a whole view becomes a window the first time something folds.
  async function apply() {
    const map = rows;
    let lineWindow = lines.shown();
    if (!lineWindow) {
      if (!map.anyFolded()) {
        render();
        return;
      }
      const target = shown();
      lineWindow = await lines.windowWhole(content, target.path, target.theme, target.canonical);
      if (!lineWindow || map !== rows) return;
    }
    await lineWindow.setRows(map);
    remember();
    render();
  }

  function remember() {
    if (!rows) return;
    const spans = rows.foldedSpans();
    kept = spans.length ? { key: keyOf(shown()), lineCount: rows.lineCount, spans } : null;
  }

  // The node an action at `line` is on: the one it opens, else the innermost that holds it.
  function nodeAt(line) {
    const opened = rows.nodeStartingAt(line);
    return opened >= 0 ? opened : rows.nodeHolding(line);
  }

  async function ready() {
    if (!applies()) return null;
    return rows ?? (loading ? loading : load());
  }

  // `act(map)` folds or unfolds, and tells whether anything changed.
  async function change(act) {
    const map = await ready();
    if (!map || !act(map)) return;
    await apply();
  }

  // Markers for the rows in the page whose lines open a node of several lines.
  function render() {
    const pre = applies() && rows ? block() : null;
    if (!pre) {
      removeGutter();
      return;
    }
    if (gutter && gutter.parentElement !== pre.parentElement) removeGutter();
    if (!gutter) {
      gutter = document.createElement('div');
      gutter.className = 'fold-gutter';
      gutter.addEventListener('click', (event) => {
        const button = event.target.closest('.fold-marker');
        if (!button) return;
        const node = Number(button.dataset.node);
        change((map) => map.toggle(node));
      });
      pre.before(gutter);
      pre.parentElement.classList.add('with-folds');
    }
    const lineWindow = lines.shown();
    const h = lineHeightOf(pre);
    const style = getComputedStyle(pre);
    const container = pre.parentElement.getBoundingClientRect();
    const range = lineWindow ? lineWindow.present() : { first: 0, last: rows.lineCount };
    const top = (lineWindow ? lineWindow.presentTop() : pre.getBoundingClientRect().top + pre.clientTop + parseFloat(style.paddingTop)) - container.top;
    const lineOf = (row) => (lineWindow ? lineWindow.lineOfRow(row) : row);
    gutter.style.left = `${Math.max(0, parseFloat(style.paddingLeft) - 16)}px`;
    gutter.classList.toggle('has-folds', rows.anyFolded());
    const markers = [];
    for (let row = range.first; row < range.last; row++) {
      const line = lineOf(row);
      const folded = rows.foldedAt(line);
      const node = folded >= 0 ? folded : rows.nodeStartingAt(line);
      if (node < 0) continue;
      const info = rows.node(node);
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'fold-marker';
      button.dataset.node = String(node);
      button.setAttribute('aria-expanded', String(!info.folded));
      const yaml = shown().kind === 'yaml';
      const what = info.kind === Kinds.array ? (yaml ? 'sequence' : 'array') : (yaml ? 'mapping' : 'object');
      button.setAttribute('aria-label', `${info.folded ? 'Unfold' : 'Fold'} the ${what} on line ${line + 1}, ${foldSummary(info.kind, info.children).slice(4)}`);
      button.style.top = `${top + (row - range.first) * h}px`;
      button.style.height = `${h}px`;
      markers.push(button);
    }
    gutter.replaceChildren(...markers);
  }

  function removeGutter() {
    gutter?.parentElement?.classList.remove('with-folds');
    gutter?.remove();
    gutter = null;
  }

  function atCaret(fold) {
    const line = actedLine();
    if (line === null) {
      showNotice('Put the caret or the pointer on a line to fold.');
      return;
    }
    change((map) => {
      // Unfolding takes the folded node the line shows first, then the node the line is in.
      const folded = map.foldedAt(line);
      const node = !fold && folded >= 0 ? folded : nodeAt(line);
      if (node < 0) return false;
      return fold ? map.fold(node) : map.unfold(node);
    });
  }

  return {
    applies,
    // A document is shown: its nodes are read again, and the folds kept for it put back when its
    // lines are as they were.
    async documentShown() {
      rows = null;
      loading = null;
      ticket++;
      removeGutter();
      if (!applies()) return;
      const map = await load();
      if (!map || map !== rows) return;
      if (kept && kept.key === keyOf(shown()) && kept.lineCount === map.lineCount) {
        map.restore(kept.spans);
        if (map.anyFolded()) {
          await apply();
          return;
        }
      }
      render();
    },
    // The lines in the page changed (a line window moved).
    linesChanged: () => {
      if (rows) render();
    },
    foldAtCaret: () => atCaret(true),
    unfoldAtCaret: () => atCaret(false),
    foldAll: () => change((map) => {
      map.foldAll();
      return true;
    }),
    unfoldAll: () => change((map) => {
      const any = map.anyFolded();
      map.unfoldAll();
      return any;
    }),
    // Keeps `level` levels open.
    foldToLevel: (level) => change((map) => {
      map.foldToLevel(level);
      return true;
    }),
  };
}

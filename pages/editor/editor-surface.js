// The editing surface: the document's text in an editor that lays out only the lines on screen and
// parses incrementally, coloured by the language of the document from the palette's variables.
// It owns its display options (line numbers, soft wrap, spell checking), which stay as set when a
// new document is loaded.
import {
  Annotation, Compartment, EditorSelection, EditorState, EditorView, HighlightStyle, drawSelection,
  history, historyKeymap, defaultKeymap, isolateHistory, jsonLanguage, keymap, lineNumbers, markdownLanguage,
  placeholder, redo, selectAll, syntaxHighlighting, tags as t, undo, yamlLanguage,
} from '../codemirror.js';

const LANGUAGES = { markdown: markdownLanguage, json: jsonLanguage, yaml: yamlLanguage };

// Colours come from the palette's custom properties, so every theme colours the source as the
// viewer colours its blocks.
const sourceColours = HighlightStyle.define([
  { tag: t.propertyName, color: 'var(--json-key)' },
  { tag: [t.string, t.special(t.string)], color: 'var(--json-string)' },
  { tag: t.number, color: 'var(--json-number)' },
  { tag: t.bool, color: 'var(--json-bool)' },
  { tag: t.null, color: 'var(--json-null)' },
  { tag: [t.punctuation, t.separator, t.brace, t.squareBracket, t.processingInstruction, t.contentSeparator], color: 'var(--json-punct)' },
  { tag: t.comment, color: 'var(--blockquote-color)', fontStyle: 'italic' },
  { tag: [t.keyword, t.definitionKeyword, t.typeName, t.labelName, t.meta], color: 'var(--json-bool)' },
  { tag: t.heading, color: 'var(--json-key)', fontWeight: 'bold' },
  { tag: t.strong, fontWeight: 'bold' },
  { tag: t.emphasis, fontStyle: 'italic' },
  { tag: t.strikethrough, textDecoration: 'line-through' },
  { tag: [t.link, t.url], color: 'var(--link-color)' },
  { tag: t.monospace, color: 'var(--json-string)' },
  { tag: t.quote, color: 'var(--blockquote-color)' },
  { tag: t.atom, color: 'var(--json-number)' },
]);

const look = EditorView.theme({
  '&': { flex: '1', minHeight: '0', backgroundColor: 'var(--bg-color)', color: 'var(--text-color)' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': { fontFamily: 'inherit', fontSize: 'inherit', lineHeight: 'inherit', overflowY: 'auto' },
  '.cm-content': { padding: '16px 0', caretColor: 'var(--text-color)' },
  '.cm-line': { padding: '0 16px' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--text-color)' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
    { backgroundColor: 'var(--button-hover-bg)' },
  // The placeholder and the line numbers are quieter than the text, in the colour that still reads
  // on their background in every theme.
  '.cm-placeholder': { color: 'var(--blockquote-color)' },
  '.cm-gutters': { backgroundColor: 'var(--toolbar-bg)', color: 'var(--text-color)', borderRight: '1px solid var(--border-color)' },
  '.cm-lineNumbers .cm-gutterElement': { padding: '0 8px 0 12px', color: 'var(--blockquote-color)' },
});

// Marks the page's own replacement of the text (the laid-out JSON), which is not an edit.
const ownChange = Annotation.define();

// One transaction's changes as [from, to, inserted]: offsets (UTF-16 units) of the text before
// the transaction, ascending and not overlapping, as the change set lists them.
export function changeList(changes) {
  const list = [];
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => list.push([fromA, toA, inserted.toString()]));
  return list;
}

// `onEdit(historyMove)` runs after each transaction that changes the text as the user edits it;
// historyMove tells an undo or redo from typing and the other edits. `onChange(changes, length)`
// runs after every transaction that changes the text, the page's own replacements included, with
// its changeList and the length of the text before it.
// `onSelect(textChanged)` runs after each transaction that moves the selection or changes the text.
export function createSurface(parent, { onEdit, onChange = () => {}, onSelect = () => {} }) {
  const options = { lineNumbers: false, wrap: true, spellcheck: false };
  const numbering = new Compartment();
  const wrapping = new Compartment();
  const checking = new Compartment();
  const numberingFor = () => (options.lineNumbers ? lineNumbers() : []);
  const wrappingFor = () => (options.wrap ? EditorView.lineWrapping : []);
  const checkingFor = () => EditorView.contentAttributes.of({ spellcheck: String(options.spellcheck) });

  const stateFor = (text, kind, readOnly) => EditorState.create({
    doc: text,
    extensions: [
      history(),
      drawSelection(),
      keymap.of([...historyKeymap, ...defaultKeymap]),
      numbering.of(numberingFor()),
      wrapping.of(wrappingFor()),
      readOnly ? [EditorState.readOnly.of(true), EditorView.editable.of(false)] : placeholder('Start typing...'),
      EditorView.contentAttributes.of({ id: 'editor-textarea', autocorrect: 'off', autocapitalize: 'off' }),
      checking.of(checkingFor()),
      LANGUAGES[kind] || [],
      syntaxHighlighting(sourceColours),
      look,
      EditorView.updateListener.of((update) => {
        for (const tr of update.transactions) if (tr.docChanged) onChange(changeList(tr.changes), tr.changes.length);
        const edits = update.transactions.filter((tr) => tr.docChanged && !tr.annotation(ownChange));
        if (edits.length) onEdit(edits.every((tr) => tr.isUserEvent('undo') || tr.isUserEvent('redo')));
        if (update.docChanged || update.selectionSet) onSelect(update.docChanged);
      }),
    ],
  });

  const view = new EditorView({ state: stateFor('', 'markdown'), parent });

  // The static space above the first line (the content's padding), in the scroller's pixels.
  const topGap = () => view.documentTop - view.scrollDOM.getBoundingClientRect().top + view.scrollDOM.scrollTop;

  return {
    scroller: view.scrollDOM,
    text: () => view.state.doc.toString(),
    length: () => view.state.doc.length,
    // A fresh document with no history behind it. A read-only document takes no edits at all,
    // from keys, pasting, dropping or the history alike.
    load(text, kind, { readOnly = false } = {}) {
      view.setState(stateFor(text, kind, readOnly));
    },
    // Replaces the whole text as one undoable step, changing only the part between the common
    // start and end so that the rest of the document (and its colouring) stays; `mapOffset` says
    // where an offset of the old text lands in the new one.
    replace(text, mapOffset) {
      const old = view.state.doc.toString();
      if (old === text) return;
      let from = 0;
      const shorter = Math.min(old.length, text.length);
      while (from < shorter && old.charCodeAt(from) === text.charCodeAt(from)) from++;
      let oldEnd = old.length;
      let newEnd = text.length;
      while (oldEnd > from && newEnd > from && old.charCodeAt(oldEnd - 1) === text.charCodeAt(newEnd - 1)) {
        oldEnd--;
        newEnd--;
      }
      const { anchor, head } = view.state.selection.main;
      view.dispatch({
        changes: { from, to: oldEnd, insert: text.slice(from, newEnd) },
        selection: EditorSelection.single(mapOffset(old, text, anchor), mapOffset(old, text, head)),
        annotations: [ownChange.of(true), isolateHistory.of('full')],
      });
    },
    // Applies changes given in offsets of the present text ({ from, to, insert }, in order, not
    // overlapping) as one undoable step; the selection moves with the text around it.
    applyChanges(changes) {
      if (!changes.length) return;
      view.dispatch({ changes, annotations: [ownChange.of(true), isolateHistory.of('full')] });
    },
    // Runs `edit(text, from, to)` on each selected range, which answers the changes of that range
    // (in offsets of the present text) and the selection after them; all of it is one undoable
    // step. Nothing happens in a read-only document.
    format(edit) {
      const { state } = view;
      if (state.readOnly) return false;
      const text = state.doc.toString();
      const tr = state.changeByRange((range) => {
        const { changes, selection } = edit(text, range.from, range.to);
        // The answer's selection is in offsets after its own changes, as changeByRange asks.
        return { changes, range: EditorSelection.range(selection.anchor, selection.head) };
      });
      view.dispatch(state.update(tr, { userEvent: 'input.format', annotations: isolateHistory.of('full'), scrollIntoView: true }));
      view.focus();
      return true;
    },
    // The selected text of every range, joined by line breaks; empty when nothing is selected.
    selections() {
      return view.state.selection.ranges.filter((r) => !r.empty).map((r) => view.state.sliceDoc(r.from, r.to)).join('\n');
    },
    // Sets a display option ('lineNumbers', 'wrap' or 'spellcheck') for this and later documents.
    setOption(name, on) {
      if (!Object.hasOwn(options, name)) return;
      options[name] = Boolean(on);
      const effects = {
        lineNumbers: () => numbering.reconfigure(numberingFor()),
        wrap: () => wrapping.reconfigure(wrappingFor()),
        spellcheck: () => checking.reconfigure(checkingFor()),
      };
      view.dispatch({ effects: effects[name]() });
    },
    option: (name) => options[name],
    select(start, end) {
      view.dispatch({ selection: EditorSelection.single(start, end), effects: EditorView.scrollIntoView(start, { y: 'center' }) });
    },
    selectedText() {
      const { from, to } = view.state.selection.main;
      return view.state.sliceDoc(from, to);
    },
    hasFocus: () => view.hasFocus,
    focus: () => view.focus(),
    undo: () => undo(view),
    redo: () => redo(view),
    selectAll: () => selectAll(view),
    lineHeight: () => view.defaultLineHeight,
    // The 1-based line at the top of the view, and the scroll position that puts a line there. The
    // top line is the one nearest the view's top edge: the surface corrects its scroll position
    // by a pixel or two as it measures lines, which must not move the anchor a whole line.
    topLine() {
      const y = view.scrollDOM.scrollTop - topGap() + view.defaultLineHeight / 2;
      const block = view.lineBlockAtHeight(Math.max(0, y));
      return view.state.doc.lineAt(block.from).number;
    },
    lineTop(line) {
      const doc = view.state.doc;
      if (line <= 1) return 0;
      const at = doc.line(Math.min(line, doc.lines)).from;
      return view.lineBlockAt(at).top + topGap();
    },
  };
}

// The editing surface's library, bundled at build time into one ES module that the editor page
// imports as "./codemirror.js": only the parts the page uses are exported.
export { Annotation, Compartment, EditorSelection, EditorState } from '@codemirror/state';
export { EditorView, drawSelection, keymap, lineNumbers, placeholder } from '@codemirror/view';
export { defaultKeymap, history, historyKeymap, isolateHistory, redo, selectAll, undo } from '@codemirror/commands';
export { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
export { tags } from '@lezer/highlight';
export { markdownLanguage } from '@codemirror/lang-markdown';
export { jsonLanguage } from '@codemirror/lang-json';
export { yamlLanguage } from '@codemirror/lang-yaml';

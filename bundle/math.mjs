// The viewer's formula typesetter: KaTeX and its stylesheet, the fonts inside it, for the page to
// put in the document's head when it first typesets a formula.
export { default as katex } from 'katex';
export { default as katexCss } from 'katex-css';

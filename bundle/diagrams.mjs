// The viewer's diagram drawer: Mermaid, as the page loads it when a document has a diagram.
import './url-can-parse.mjs';

export { default as mermaid } from 'mermaid';

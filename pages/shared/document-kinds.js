// The kinds of document the pages tell apart, by the path's extension (ASCII case ignored): the
// viewer shows each kind its own way, the editor colours the source by it, and only some kinds
// can be edited. Any other extension, or none, is Markdown.

const KINDS = [
  { ext: '.md', kind: 'markdown', editable: true },
  { ext: '.markdown', kind: 'markdown', editable: true },
  { ext: '.json', kind: 'json', editable: true },
  { ext: '.yaml', kind: 'yaml', editable: true },
  { ext: '.yml', kind: 'yaml', editable: true },
  { ext: '.txt', kind: 'txt', editable: true },
  { ext: '.pdf', kind: 'pdf', editable: false },
];

function entryOf(path) {
  const lower = String(path).toLowerCase();
  return KINDS.find((entry) => lower.endsWith(entry.ext)) || null;
}

// "markdown", "json", "yaml", "txt" or "pdf".
export function kindOfPath(path) {
  const entry = entryOf(path);
  return entry ? entry.kind : 'markdown';
}

// Whether a document of this path's kind can be opened in an editor.
export function isEditablePath(path) {
  const entry = entryOf(path);
  return Boolean(entry && entry.editable);
}

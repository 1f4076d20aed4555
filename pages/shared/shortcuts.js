// Keyboard shortcuts: the Control and Command keys alike. A page lists its shortcuts as rows
// `{ keys, anyCase, when, run }` whose `keys` is spelt as in the shortcut table
// (`shortcut-table.js`), so that what the sheet shows is what the row takes. Rows are tested in
// order; the first row whose keys match ends the test, and a row whose condition fails leaves the
// key to the web view.
//
// A letter with Shift in its keys matches either case with Shift held; one without matches the
// lower-case key only, or either case (Shift or Caps Lock) where the row says `anyCase`. Alt is
// not looked at, so that the rows keep working on layouts that need it for letters.
//
// Rows marked `edit` (select all, undo and redo) leave the key to a focused text field, which acts
// on its own text and history; the clipboard rows act on the field's selection as on any other.

import { isTextField, performEditAction } from './edit-actions.js';

// Undo and redo always; the clipboard and selection rows only while `canSelect()` holds. `perform`
// runs an edit action; a page whose text is not a plain field hands in its own.
export function editShortcuts(canSelect, perform = performEditAction) {
  return [
    { keys: 'Ctrl+Shift+Z', edit: true, run: () => perform('redo') },
    { keys: 'Ctrl+Z', anyCase: true, edit: true, run: () => perform('undo') },
    { keys: 'Ctrl+Y', anyCase: true, edit: true, run: () => perform('redo') },
    { keys: 'Ctrl+C', anyCase: true, when: canSelect, run: () => perform('copy') },
    { keys: 'Ctrl+X', anyCase: true, when: canSelect, run: () => perform('cut') },
    { keys: 'Ctrl+V', anyCase: true, when: canSelect, run: () => perform('paste') },
    { keys: 'Ctrl+A', anyCase: true, edit: true, when: canSelect, run: () => perform('select-all') },
  ];
}

// "Ctrl+Shift+O" as its parts.
export function parseKeys(keys) {
  const parts = String(keys).split('+');
  const name = parts.length > 1 && parts[parts.length - 1] === '' ? '+' : parts.pop();
  return { ctrl: parts.includes('Ctrl'), shift: parts.includes('Shift'), name };
}

export function rowMatches(row, event) {
  const { ctrl, shift, name } = parseKeys(row.keys);
  if (ctrl !== Boolean(event.ctrlKey || event.metaKey)) return false;
  if (shift && !event.shiftKey) return false;
  if (name.length !== 1) return event.key === name;
  const lower = name.toLowerCase();
  if (event.key === lower) return true;
  return (shift || Boolean(row.anyCase)) && event.key === lower.toUpperCase();
}

// A keydown handler for these rows.
export function shortcutHandler(rows) {
  return (event) => {
    const row = rows.find((r) => rowMatches(r, event));
    if (!row) return;
    if (row.edit && isTextField(event.target)) return;
    if (row.when && !row.when()) return;
    event.preventDefault();
    row.run();
  };
}

// Keyboard shortcuts: the Control and Command keys alike. A page lists its shortcuts as rows,
// tested in order; the first row whose key matches (with Shift, where the row asks for it) ends
// the test, and a row whose condition fails leaves the key to the web view. The rows of select
// all, undo and redo leave the key to a focused text field, which acts on its own text and
// history; the clipboard rows act on the field's selection as on any other.

import { isTextField, performEditAction } from './edit-actions.js';

export const anyCase = (letter) => (key) => key === letter || key === letter.toUpperCase();
export const lowerOnly = (letter) => (key) => key === letter;

// Undo and redo always; the clipboard and selection rows only while `canSelect()` holds. `perform`
// runs an edit action; a page whose text is not a plain field hands in its own.
export function editShortcuts(canSelect, perform = performEditAction) {
  return [
    { key: anyCase('z'), shift: true, edit: true, run: () => perform('redo') },
    { key: anyCase('z'), edit: true, run: () => perform('undo') },
    { key: anyCase('y'), edit: true, run: () => perform('redo') },
    { key: anyCase('c'), when: canSelect, run: () => perform('copy') },
    { key: anyCase('x'), when: canSelect, run: () => perform('cut') },
    { key: anyCase('v'), when: canSelect, run: () => perform('paste') },
    { key: anyCase('a'), edit: true, when: canSelect, run: () => perform('select-all') },
  ];
}

// A keydown handler for these rows.
export function shortcutHandler(rows) {
  return (event) => {
    if (!(event.ctrlKey || event.metaKey)) return;
    const row = rows.find((r) => r.key(event.key) && (!r.shift || event.shiftKey));
    if (!row) return;
    if (row.edit && isTextField(event.target)) return;
    if (row.when && !row.when()) return;
    event.preventDefault();
    row.run();
  };
}

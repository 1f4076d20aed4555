// The viewer's keyboard shortcuts as rows for `shortcutHandler`, over the actions the page hands
// in. Their keys are the shortcut table's ("All windows", "Editing" and "Viewer").
import { editShortcuts } from '../shared/shortcuts.js';

export function viewerShortcuts({
  notPdf, isMarkdown, find, print, outline, openFile, following, refresh, themes, edit, lineNumbers, dataForm,
  copyPath, copyValue, fold, unfold, foldAll, unfoldAll, foldToLevel, editAction, newWindow, closeWindow,
}) {
  return [
    // A PDF is searched too: `find` knows how.
    { keys: 'Ctrl+F', anyCase: true, run: find },
    { keys: 'Ctrl+P', anyCase: true, when: notPdf, run: print },
    { keys: 'Ctrl+Shift+O', when: isMarkdown, run: outline },
    { keys: 'Ctrl+O', run: openFile },
    { keys: 'Ctrl+Shift+R', run: following },
    { keys: 'Ctrl+R', run: refresh },
    { keys: 'Ctrl+T', run: themes },
    { keys: 'Ctrl+E', run: edit },
    { keys: 'Ctrl+Shift+L', run: lineNumbers },
    { keys: 'Ctrl+U', run: dataForm },
    // Before the clipboard's rows, which take their letters with Shift too.
    { keys: 'Ctrl+Shift+C', run: copyPath },
    { keys: 'Ctrl+Shift+V', run: copyValue },
    { keys: 'Ctrl+[', run: fold },
    { keys: 'Ctrl+]', run: unfold },
    { keys: 'Ctrl+Shift+K', run: foldAll },
    { keys: 'Ctrl+Shift+J', run: unfoldAll },
    ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => ({ keys: `Ctrl+${n}`, run: () => foldToLevel(n) })),
    // Taken and left without effect: the editor's scroll-link key does nothing in a viewer.
    { keys: 'Ctrl+L', unlisted: true, run: () => {} },
    ...editShortcuts(notPdf, editAction),
    { keys: 'Ctrl+N', run: newWindow },
    { keys: 'Ctrl+W', run: closeWindow },
  ];
}

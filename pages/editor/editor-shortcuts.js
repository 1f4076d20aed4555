// The editor's keyboard shortcuts as rows for `shortcutHandler`, over the actions the page hands
// in. Their keys are the shortcut table's ("All windows", "Editing" and "Editor").
import { editShortcuts } from '../shared/shortcuts.js';

export function editorShortcuts({
  find, print, save, close, scrollLink, isMarkdown, bold, italic, link, lineNumbers, wrap, spelling, editAction,
}) {
  return [
    { keys: 'Ctrl+F', anyCase: true, run: find },
    { keys: 'Ctrl+P', anyCase: true, run: print },
    { keys: 'Ctrl+S', run: save },
    { keys: 'Ctrl+W', run: close },
    { keys: 'Ctrl+Shift+L', run: lineNumbers },
    { keys: 'Ctrl+L', run: scrollLink },
    { keys: 'Ctrl+Shift+W', run: wrap },
    { keys: 'F7', run: spelling },
    // In JSON and YAML these keys are left to the surface (Ctrl+I widens the selection there).
    { keys: 'Ctrl+B', when: isMarkdown, run: bold },
    { keys: 'Ctrl+I', when: isMarkdown, run: italic },
    { keys: 'Ctrl+K', when: isMarkdown, run: link },
    ...editShortcuts(undefined, editAction),
  ];
}
